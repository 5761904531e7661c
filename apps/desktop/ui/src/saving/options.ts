// Save options as the tools give them, and as the desktop program's save commands take
// them: a rewrite asked for or left to the engine, the signatures' consent, the save's
// date and the new instance identifier's 16 bytes.

export type SaveMode = 'auto' | 'incremental' | 'fullRewrite';

export interface SaveOptions {
  readonly mode?: SaveMode;
  readonly invalidateSignatures?: boolean;
  readonly metadataDate?: string;
  readonly instanceId?: string;
}

export interface WireSaveOptions {
  rewrite: boolean;
  invalidateSignatures: boolean;
  metadataDate?: string;
  instanceId?: number[];
}

// A UUID's 16 bytes: trimmed, without "uuid:" and hyphens, exactly 32 hexadecimal digits;
// anything else is no identifier at all.
export function instanceBytes(id: string): number[] | null {
  const digits = id.trim().replace(/^uuid:/i, '').replaceAll('-', '');
  if (!/^[0-9a-fA-F]{32}$/.test(digits)) return null;
  return Array.from({ length: 16 }, (_, i) => Number.parseInt(digits.slice(2 * i, 2 * i + 2), 16));
}

export function wireSaveOptions(options: SaveOptions): WireSaveOptions {
  const instance = typeof options.instanceId === 'string' ? instanceBytes(options.instanceId) : null;
  return {
    rewrite: options.mode === 'fullRewrite',
    invalidateSignatures: options.invalidateSignatures === true,
    ...(typeof options.metadataDate === 'string' ? { metadataDate: options.metadataDate } : {}),
    ...(instance ? { instanceId: instance } : {}),
  };
}
