// How tiles travel: lossless WebP unless the page was opened with "#raw", which asks
// for the raw RGBA the program would otherwise compress.
export type Transport = 'raw' | 'webp';

export function transportFor(hash: string): Transport {
  return hash === '#raw' ? 'raw' : 'webp';
}
