// What the insert or replace dialog's fields choose: the source pages from a range, the
// place they land, the line that says where, the button's text, and the operation.
import { parsePageRanges } from '../../reader/pageRanges';
import type { EditOperation } from '../../edits/session';
import { pageNamed } from '../dialogs';
import type { OrganisePage } from '../pages';
import { docText } from './texts';

export type Place = 'after' | 'before' | 'start' | 'end' | 'replace';
export type FromFileMode = 'from-file' | 'replace';

// The pages a range names, by index, each once in the order written; none when the
// text names nothing or does not read.
export function chosenPages(text: string, pageCount: number): number[] {
  if (text.trim() === '') return [];
  const read = parsePageRanges(text, pageCount);
  return read.ok ? [...new Set(read.pages)] : [];
}

export function openingPlace(mode: FromFileMode, selected: number): Place {
  if (selected > 0) return mode === 'replace' ? 'replace' : 'after';
  return 'end';
}

export interface Landing {
  readonly ok: boolean;
  // The position the first new page takes.
  readonly at: number;
  readonly error?: string;
  // The page the new pages go before or after, by id.
  readonly anchor?: string;
}

export function landing(place: Place, pageText: string, pages: readonly OrganisePage[], selected: readonly number[]): Landing {
  if (place === 'start') return { ok: true, at: 0 };
  if (place === 'end') return { ok: true, at: pages.length };
  if (place === 'replace') return selected.length > 0 ? { ok: true, at: selected[0]! } : { ok: false, at: 0 };
  if (pageText.trim() === '') return { ok: false, at: 0 };
  const named = pageNamed(pageText, pages);
  if (!named.ok) return { ok: false, at: 0, error: docText('place.missing', { page: pageText.trim() }) };
  return { ok: true, at: place === 'before' ? named.position : named.position + 1, anchor: pages[named.position]!.id };
}

export function landingLine(at: number, count: number): string {
  return count === 1 ? docText('landing.one', { first: at + 1 }) : docText('landing', { first: at + 1, last: at + count });
}

export function buttonText(place: Place, count: number, replaced: number): string {
  if (place === 'replace') return replaced === 1 ? docText('button.replace.one', { count }) : docText('button.replace', { replaced, count });
  return count === 1 ? docText('button.insert.one') : docText('button.insert', { count });
}

export interface FromFileChoice {
  readonly place: Place;
  readonly landing: Landing;
  // Source page ids, from the registered source.
  readonly pages: readonly string[];
  readonly targets: readonly string[];
  readonly comments: boolean;
  readonly linkFields: boolean;
}

export function fromFileEdit(source: string, choice: FromFileChoice): { ops: EditOperation[]; label: string; result: string } {
  const carry = { annotations: choice.comments, fields: choice.linkFields ? 'link' : 'rename' };
  if (choice.place === 'replace') {
    const count = choice.targets.length;
    const label = count === 1 ? docText('step.replace.one') : docText('step.replace', { count });
    return { ops: [{ op: 'replacePages', args: { targets: choice.targets, source, pages: choice.pages, carry } }], label, result: label };
  }
  const at =
    choice.place === 'start' || choice.place === 'end'
      ? choice.place
      : choice.place === 'before'
        ? { before: choice.landing.anchor }
        : { after: choice.landing.anchor };
  const count = choice.pages.length;
  return {
    ops: [{ op: 'insertPagesFrom', args: { source, pages: choice.pages, at, carry } }],
    label: count === 1 ? docText('step.insert.one') : docText('step.insert', { count }),
    result: count === 1 ? docText('result.insert.one') : docText('result.insert', { count }),
  };
}
