// The pages as organise mode shows them: each page's id, size, rotation and label, read
// again after every edit. Labels come a moment later than the pages: until they do, each
// page keeps the label it had, and a read overtaken by a newer one is dropped.
import { pageLabels } from '../reader/pageLabels';
import { store, type Readable } from '../state/store';

export interface OrganisePage {
  readonly id: string;
  readonly width: number;
  readonly height: number;
  readonly rotation: number;
  readonly label: string;
}

export interface PageSource {
  // The shown document's pages in order, or none without one.
  pages(): readonly { id: string; width?: number | null; height?: number | null; rotate: number }[] | null;
  labelRanges(): Promise<unknown>;
}

export interface OrganisePages extends Readable<readonly OrganisePage[]> {
  refresh(): void;
}

const finite = (value: number | null | undefined) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

export function organisePages(source: PageSource): OrganisePages {
  const pages = store<readonly OrganisePage[]>([]);
  let asked = 0;
  const labelled = (labelOf: (id: string, position: number) => string) => {
    const listed = source.pages() ?? [];
    return listed.map((page, position) => ({
      id: page.id,
      width: finite(page.width),
      height: finite(page.height),
      rotation: page.rotate,
      label: labelOf(page.id, position),
    }));
  };
  return {
    get: pages.get,
    subscribe: pages.subscribe,
    refresh() {
      const mine = ++asked;
      const before = new Map(pages.get().map((page) => [page.id, page.label]));
      pages.set(labelled((id, position) => before.get(id) ?? String(position + 1)));
      source.labelRanges().then(
        (answer) => {
          if (mine !== asked) return;
          const ids = (source.pages() ?? []).map((page) => page.id);
          const labels = pageLabels(answer, ids);
          // An empty label names nothing: the page shows its number.
          pages.set(labelled((_id, position) => labels?.labelOf(position) || String(position + 1)));
        },
        () => {
          if (mine === asked) pages.set(labelled((_id, position) => String(position + 1)));
        },
      );
    },
  };
}
