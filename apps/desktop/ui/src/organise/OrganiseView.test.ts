import { describe, expect, it } from 'vitest';
import { commandRegistry } from '../frame/commands';
import { compactPages } from './pageList';
import { menuEntries, selectionNote, shared, sizeText } from './OrganiseView';
import type { OrganisePage } from './pages';

const page = (width: number, height: number, rotation = 0): OrganisePage => ({ id: `${width}`, width, height, rotation, label: '' });

describe('organise views', () => {
  it('tells what the selected pages share, or "Mixed"', () => {
    expect(shared([page(612, 792), page(612.4, 791.6)], sizeText)).toBe('612 × 792 pt');
    expect(shared([page(612, 792, 90), page(612, 792, 90)], (p) => `${p.rotation}°`)).toBe('90°');
    expect(shared([page(612, 792, 0), page(612, 792, 90)], (p) => `${p.rotation}°`)).toBe('Mixed');
    expect(shared([page(612, 792), page(595.28, 841.89)], sizeText)).toBe('Mixed');
    // A turned page keeps its own size.
    expect(shared([page(792, 612, 90), page(612, 792, 180)], sizeText)).toBe('612 × 792 pt');
  });

  it('names pages compactly by their labels', () => {
    const labels = ['i', 'ii', 'iii', 'iv', '1', '2'];
    expect(compactPages([0, 1, 2, 4], (p) => String(p + 1))).toBe('1–3, 5');
    expect(compactPages([3, 4], (p) => labels[p]!)).toBe('iv–1');
  });

  it('notes the selection or the pages', () => {
    expect([selectionNote(0, 1), selectionNote(0, 311), selectionNote(1, 311), selectionNote(2, 311)]).toEqual([
      '1 page',
      '311 pages',
      '1 page selected',
      '2 pages selected',
    ]);
  });

  it('orders the tile menu, leaving out what is not offered and marking the deletion', () => {
    const registry = commandRegistry();
    for (const id of ['pages.rotate-left', 'pages.rotate-right', 'pages.duplicate', 'pages.move-to', 'pages.crop', 'pages.delete']) {
      registry.register({ id, title: id, delegated: true });
    }
    registry.provideActions(Object.fromEntries(['pages.rotate-left', 'pages.rotate-right', 'pages.duplicate', 'pages.move-to', 'pages.delete'].map((id) => [id, () => {}])));
    const entries = menuEntries(registry, 3, false);
    expect(entries.map((entry) => [entry.title, entry.chord ?? null])).toEqual([
      ['Insert blank page before', null],
      ['Insert blank page after', null],
      ['pages.rotate-left', 'Shift+R'],
      ['pages.rotate-right', 'R'],
      ['pages.duplicate', null],
      ['pages.move-to', null],
      ['Delete 3 pages', 'Delete'],
    ]);
    expect(entries.at(-1)?.destructive).toBe(true);
    expect(menuEntries(registry, 1, true).at(-1)).toMatchObject({ title: 'Delete page', chord: 'Backspace' });
  });
});
