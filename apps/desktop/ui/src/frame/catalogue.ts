// The core catalogue: every command and choices item of the menu description, once, with
// its title, its menu as its group and its accelerator. Each is delegated, so it stays
// hidden until some part gives an action of its id.
import menus from '../../../menus/menus.json';
import type { CommandDescriptor, Parsed } from './commands';

interface ChoiceItem {
  value: string;
  title: string;
}
interface MenuItem {
  kind: string;
  id?: string;
  title?: string;
  other?: string;
  mac?: string;
  on?: 'mac' | 'other';
  choices?: ChoiceItem[];
}
interface Menu {
  title: string;
  on?: 'mac' | 'other';
  items: MenuItem[];
}

export interface CatalogueEntry {
  readonly id: string;
  readonly title: string;
  readonly group: string;
  readonly other?: string;
  readonly choices?: readonly ChoiceItem[];
}

const forLinux = (entry: { on?: 'mac' | 'other' }) => entry.on !== 'mac';

function entries(): CatalogueEntry[] {
  const found = new Map<string, CatalogueEntry>();
  const linuxIds = new Set<string>();
  for (const menu of (menus as { menus: Menu[] }).menus) {
    for (const item of menu.items) {
      if ((item.kind !== 'command' && item.kind !== 'choices') || !item.id || !item.title) continue;
      const known = found.get(item.id);
      // An id of several menus is described by its first place in Linux's menus, and
      // keeps the position of its first place of all.
      const linux = forLinux(menu) && forLinux(item);
      if (known && (linuxIds.has(item.id) || !linux)) continue;
      if (linux) linuxIds.add(item.id);
      found.set(item.id, {
        id: item.id,
        title: item.title,
        group: menu.title,
        ...(linux && item.other !== undefined ? { other: item.other } : {}),
        ...(item.choices ? { choices: item.choices } : {}),
      });
    }
  }
  return Array.from(found.values());
}

export const kCatalogue: readonly CatalogueEntry[] = Object.freeze(entries());

// A choices command takes one of its values, typed as the value or its title.
export function parseChoice(choices: readonly ChoiceItem[], text: string): Parsed {
  const wanted = text.trim().toLowerCase();
  const choice = choices.find((c) => c.value === wanted || c.title.toLowerCase() === wanted);
  if (choice) return { ok: true, value: choice.value, summary: choice.title };
  return { ok: false, error: `Choose one of: ${choices.map((c) => c.title).join(', ')}` };
}

export function catalogueCommand(entry: CatalogueEntry): CommandDescriptor {
  const choices = entry.choices;
  return {
    id: entry.id,
    title: entry.title,
    group: entry.group,
    delegated: true,
    ...(entry.other !== undefined ? { shortcuts: [{ other: entry.other, scope: 'global' }] } : {}),
    ...(choices
      ? { args: { prompt: entry.title, parse: (text: string) => parseChoice(choices, text) } }
      : {}),
  };
}
