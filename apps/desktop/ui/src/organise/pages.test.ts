import { describe, expect, it } from 'vitest';
import { organisePages } from './pages';

function source(ids: string[]) {
  const answers: { resolve(value: unknown): void; reject(error: unknown): void }[] = [];
  let listed = ids.map((id) => ({ id, width: 612, height: 792, rotate: 0 }));
  const pages = organisePages({
    pages: () => listed,
    labelRanges: () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
  });
  return { pages, answers, list: (next: string[]) => void (listed = next.map((id) => ({ id, width: 0, height: 0, rotate: 90 }))) };
}

const labels = (pages: ReturnType<typeof source>['pages']) => pages.get().map((page) => page.label);

describe('organise pages', () => {
  it('labels pages from their ranges, keeping the last labels until new ones come', async () => {
    const { pages, answers, list } = source(['a', 'b', 'c']);
    pages.refresh();
    expect(labels(pages)).toEqual(['1', '2', '3']);
    answers[0]!.resolve([{ page: 'a', style: 'lowerRoman', first: 1 }, { page: 'c', style: 'decimal', first: 1 }]);
    await Promise.resolve();
    expect(labels(pages)).toEqual(['i', 'ii', '1']);
    list(['c', 'a']);
    pages.refresh();
    expect(labels(pages)).toEqual(['1', 'i']);
    expect(pages.get()[0]).toMatchObject({ id: 'c', width: 0, height: 0, rotation: 90 });
  });

  it('drops a read overtaken by a newer one, and keeps numbers when the ranges fail', async () => {
    const { pages, answers } = source(['a', 'b']);
    pages.refresh();
    pages.refresh();
    answers[1]!.reject(new Error('no ranges'));
    answers[0]!.resolve([{ page: 'a', style: 'lowerRoman', first: 1 }]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(labels(pages)).toEqual(['1', '2']);
  });
});
