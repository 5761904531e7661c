// Exporting a file the front end made (a report, an image): typed by its name's
// extension, written through the platform's save picker where there is one, else
// downloaded. A download tells how it ended where the platform can know it, so that a
// cancelled one is never reported as saved.
import { clickDownload, type Download, type DownloadEnd } from '../frame/platform';
import { listen } from '../wire/client';
import type { Shell } from '../shell';

export type { Download, DownloadEnd };

export type ExportResult = { saved: true; name: string } | { saved: false; reason: 'cancelled' };


interface PickedFile {
  readonly name?: string;
  createWritable(): Promise<{ write(data: Blob): Promise<void>; close(): Promise<void> }>;
}
export type SavePicker = (options: { suggestedName: string; types: { description: string; accept: Record<string, string[]> }[] }) => Promise<PickedFile>;

const kMimeTypes: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  jp2: 'image/jp2',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  txt: 'text/plain',
  md: 'text/markdown',
  json: 'application/json',
  csv: 'text/csv',
  zip: 'application/zip',
};

export const extensionOf = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
};

export const mimeTypeOf = (name: string) => kMimeTypes[extensionOf(name)] ?? 'application/octet-stream';

const errorName = (error: unknown) => (typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined);

export interface ExportPlatform {
  download: Download;
  // The page's save picker, where the platform has one.
  picker?: SavePicker | undefined;
}

export async function saveExport(name: string, content: string | Uint8Array | Blob, { download, picker }: ExportPlatform): Promise<ExportResult> {
  const type = mimeTypeOf(name);
  const blob = content instanceof Blob && content.type === type ? content : new Blob([content as BlobPart], { type });
  const downloaded = async (): Promise<ExportResult> => {
    const end = await download(blob, name);
    if (end.outcome === 'cancelled') return { saved: false, reason: 'cancelled' };
    if (end.outcome === 'failed') throw new Error(end.reason);
    return { saved: true, name: end.name };
  };
  if (!picker) return downloaded();
  const extension = extensionOf(name);
  let file: PickedFile;
  try {
    file = await picker({ suggestedName: name, types: [{ description: extension.toUpperCase(), accept: { [type]: [`.${extension}`] } }] });
  } catch (error) {
    if (errorName(error) === 'AbortError') return { saved: false, reason: 'cancelled' };
    if (errorName(error) === 'SecurityError') return downloaded();
    throw error;
  }
  const writable = await file.createWritable();
  await writable.write(blob);
  await writable.close();
  return { saved: true, name: file.name ?? name };
}

// The desktop's download: the shell asks where to save it and says how it ended, by
// the name the page suggested. Downloads of the same name end in the order they began.
export function desktopDownload(shell: Pick<Shell, 'listen'>, scope?: Window): Download {
  const waiting = new Map<string, ((end: DownloadEnd) => void)[]>();
  let listening: Promise<unknown> | null = null;
  const start = () => {
    listening ??= listen(shell, 'download://ended', (payload) => {
      const queue = waiting.get(payload.suggested);
      const settle = queue?.shift();
      if (queue?.length === 0) waiting.delete(payload.suggested);
      if (!settle) return;
      if (payload.outcome === 'saved') settle({ outcome: 'saved', name: payload.name ?? payload.suggested });
      else if (payload.outcome === 'cancelled') settle({ outcome: 'cancelled' });
      else settle({ outcome: 'failed', reason: payload.reason ?? 'the download failed' });
    });
    return listening;
  };
  return async (blob, name) => {
    await start();
    const ended = new Promise<DownloadEnd>((settle) => {
      const queue = waiting.get(name) ?? [];
      queue.push(settle);
      waiting.set(name, queue);
    });
    clickDownload(scope ?? window, blob, name);
    return ended;
  };
}
