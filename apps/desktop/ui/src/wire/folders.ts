// A folder the user chose, written through the desktop program: which names it already
// holds, one file's bytes, or parts of the shown document; and showing a file of it.
import type { Shell } from '../shell';
import { invoke } from './client';
import type { ChosenFolder, PartFile } from './commands';

export class FolderClient {
  constructor(private readonly shell: Pick<Shell, 'invoke'>) {}

  choose(): Promise<ChosenFolder | null> {
    return invoke(this.shell, 'choose_folder');
  }

  existing(folder: number, names: readonly string[]): Promise<string[]> {
    return invoke(this.shell, 'folder_existing', { folder, names: [...names] });
  }

  async write(folder: number, name: string, bytes: Uint8Array): Promise<void> {
    await invoke(this.shell, 'folder_write', { folder, name, bytes });
  }

  // The names the parts were written under.
  writeParts(doc: number, folder: number, parts: readonly PartFile[]): Promise<string[]> {
    return invoke(this.shell, 'write_parts', { doc, folder, parts: [...parts] });
  }

  // The name the part was saved under, or none when the user cancelled.
  async savePart(doc: number, suggested: string, pages: readonly string[]): Promise<string | null> {
    const saved = await invoke(this.shell, 'save_part', { doc, suggested, pages: [...pages] });
    return typeof saved === 'string' ? saved : null;
  }

  async reveal(folder: number, name: string): Promise<void> {
    await invoke(this.shell, 'reveal_in_folder', { folder, name });
  }
}
