// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { desktopDownload, mimeTypeOf, saveExport, type Download } from './export';

describe('exporting a file', () => {
  it.each([
    ['report.JSON', 'application/json'],
    ['notes.txt', 'text/plain'],
    ['page.JPEG', 'image/jpeg'],
    ['scan.tif', 'image/tiff'],
    ['table.csv', 'text/csv'],
    ['archive.tar.gz', 'application/octet-stream'],
    ['no-extension', 'application/octet-stream'],
  ])('types %s as %s', (name, type) => {
    expect(mimeTypeOf(name)).toBe(type);
  });

  it('downloads without a picker and says how the download ended', async () => {
    const download = vi.fn<Download>(async (_blob, name) => ({ outcome: 'saved', name: `chosen-${name}` }));
    expect(await saveExport('r.json', '{}\n', { download })).toEqual({ saved: true, name: 'chosen-r.json' });
    expect(download.mock.calls[0]![0].type).toBe('application/json');
    expect(await saveExport('r.txt', 'x', { download: async () => ({ outcome: 'cancelled' }) })).toEqual({ saved: false, reason: 'cancelled' });
    await expect(saveExport('r.txt', 'x', { download: async () => ({ outcome: 'failed', reason: 'disk full' }) })).rejects.toThrow('disk full');
  });

  it('writes through a save picker, takes a cancel as cancelled and a security refusal as a reason to download', async () => {
    const written: Blob[] = [];
    const file = { name: 'picked.txt', createWritable: async () => ({ write: async (blob: Blob) => void written.push(blob), close: async () => {} }) };
    const picker = vi.fn(async () => file);
    const download = vi.fn<Download>(async (_blob, name) => ({ outcome: 'saved', name }));
    expect(await saveExport('r.txt', 'text', { download, picker })).toEqual({ saved: true, name: 'picked.txt' });
    expect(picker).toHaveBeenCalledWith({ suggestedName: 'r.txt', types: [{ description: 'TXT', accept: { 'text/plain': ['.txt'] } }] });
    expect(await written[0]!.text()).toBe('text');
    const refusing = (name: string) => async () => Promise.reject(Object.assign(new Error(name), { name }));
    expect(await saveExport('r.txt', 'x', { download, picker: refusing('AbortError') })).toEqual({ saved: false, reason: 'cancelled' });
    expect(await saveExport('r.txt', 'x', { download, picker: refusing('SecurityError') })).toEqual({ saved: true, name: 'r.txt' });
    await expect(saveExport('r.txt', 'x', { download, picker: refusing('NotAllowedError') })).rejects.toThrow('NotAllowedError');
  });

  it('on the desktop, waits for the shell to say how each download of that name ended', async () => {
    let handler: (event: { payload: unknown }) => void = () => {};
    const shell = { listen: vi.fn(async (_name: string, listener: (event: { payload: unknown }) => void) => ((handler = listener), () => {})) };
    const clicked: string[] = [];
    const scope = { document, setTimeout: () => 0 } as unknown as Window;
    const original = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
      clicked.push(this.download);
    };
    URL.createObjectURL ??= () => 'blob:x';
    try {
      const download = desktopDownload(shell, scope);
      const first = download(new Blob(['a']), 'r.json');
      const second = download(new Blob(['b']), 'r.json');
      await new Promise((settle) => setTimeout(settle, 0));
      expect(clicked).toEqual(['r.json', 'r.json']);
      handler({ payload: { suggested: 'other.txt', outcome: 'saved', name: 'other.txt' } });
      handler({ payload: { suggested: 'r.json', outcome: 'cancelled' } });
      handler({ payload: { suggested: 'r.json', outcome: 'saved', name: 'kept.json' } });
      expect(await first).toEqual({ outcome: 'cancelled' });
      expect(await second).toEqual({ outcome: 'saved', name: 'kept.json' });
      expect(shell.listen).toHaveBeenCalledTimes(1);
    } finally {
      HTMLAnchorElement.prototype.click = original;
    }
  });
});
