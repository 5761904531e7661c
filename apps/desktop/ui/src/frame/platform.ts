// What the front end needs of the platform it runs on. This is the web base: a plain web
// page can do little, so every capability is off; the desktop adapter wraps it.

export interface FileHandle {
  readonly name: string;
  readonly size: number;
  readonly writable: boolean;
  // The bytes from `offset`, at most `length` of them; rejects when the file can't be read.
  read(offset?: number, length?: number): Promise<Uint8Array>;
}

export interface Capabilities {
  readonly ownsKeyboard: boolean;
  readonly canWriteInPlace: boolean;
  readonly canWatchFiles: boolean;
  readonly hasNativePrint: boolean;
  readonly multiWindow: boolean;
  readonly hasNativeMenus: boolean;
  readonly canSaveAsDialog: boolean;
  readonly canReopenRecent: boolean;
  readonly shellTakesDrops: boolean;
  readonly canWriteDirectory: boolean;
}

export type CopyResult = { ok: true } | { ok: false; reason: string };

// A file the front end made, handed to the platform to keep; see saving/export.ts.
export type DownloadEnd = { outcome: 'saved'; name: string } | { outcome: 'cancelled' } | { outcome: 'failed'; reason: string };
export type Download = (blob: Blob, name: string) => Promise<DownloadEnd>;

export interface PlatformAdapter {
  readonly capabilities: Capabilities;
  openFiles(options: { multiple: boolean }): Promise<FileHandle[]>;
  filesFromDataTransfer(data: DataTransfer | null): Promise<FileHandle[]>;
  copyText(text: string): Promise<CopyResult>;
  // Keeps a file the front end made; absent where the platform can't.
  download?: Download;
  // How to get a missing capability, for the text that explains why a command is off;
  // nothing when there is nothing to do.
  howToEnable(capability: keyof Capabilities): string | undefined;
}

export const kNoCapabilities: Capabilities = Object.freeze({
  ownsKeyboard: false,
  canWriteInPlace: false,
  canWatchFiles: false,
  hasNativePrint: false,
  multiWindow: false,
  hasNativeMenus: false,
  canSaveAsDialog: false,
  canReopenRecent: false,
  shellTakesDrops: false,
  canWriteDirectory: false,
});

export function handleForFile(file: Blob & { name: string }): FileHandle {
  return {
    name: file.name,
    size: file.size,
    writable: false,
    async read(offset = 0, length = file.size - offset) {
      return new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
    },
  };
}

// The page's own file input, which the user's choice fills.
function pickWithInput(scope: Window, multiple: boolean): Promise<FileHandle[]> {
  return new Promise((resolve) => {
    const input = scope.document.createElement('input');
    input.type = 'file';
    input.accept = '.pdf,application/pdf';
    input.multiple = multiple;
    input.addEventListener('change', () => resolve(Array.from(input.files ?? [], handleForFile)), { once: true });
    input.addEventListener('cancel', () => resolve([]), { once: true });
    input.click();
  });
}

// The page's own download: a link to the bytes, clicked. A web page can't learn how it
// ended, so it counts as saved under its name.
export function clickDownload(scope: Window, blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const link = scope.document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  scope.document.body.append(link);
  link.click();
  link.remove();
  // The download has its bytes long before a minute has passed.
  scope.setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

export function webPlatform(scope: Window = window): PlatformAdapter {
  return {
    capabilities: kNoCapabilities,
    openFiles: ({ multiple }) => pickWithInput(scope, multiple),
    filesFromDataTransfer: async (data) => Array.from(data?.files ?? [], handleForFile),
    async copyText(text) {
      try {
        await scope.navigator.clipboard.writeText(text);
        return { ok: true };
      } catch (reason) {
        return { ok: false, reason: reason instanceof Error ? reason.message : String(reason) };
      }
    },
    download: async (blob, name) => {
      clickDownload(scope, blob, name);
      return { outcome: 'saved', name };
    },
    howToEnable: () => 'Use the desktop program to do this.',
  };
}
