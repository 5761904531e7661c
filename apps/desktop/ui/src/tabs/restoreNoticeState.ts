// The notice after a session's tabs came back, and when it goes by itself.
import { store } from '../state/store';

// How many tabs a restore brought back, and how many of them had no file.
export interface RestoreNoticeState {
  readonly tabs: number;
  readonly missing: number;
}

export interface RestoreNotice {
  getState(): RestoreNoticeState | null;
  subscribe(changed: () => void): () => void;
  show(state: RestoreNoticeState): void;
  dismiss(): void;
}

// The restored position may still be scrolling into place this long after a restore.
export const kNoticeSettling = 1500;

// What the notice reads of the viewer: the page shown, in which document, and when it moves.
interface NoticeViewer {
  getState(): { readonly currentPage: number };
  readonly documentId: number | null;
  subscribe(changed: () => void): () => void;
}

// The notice after a restore goes once the user pages away from where it left them.
export function restoreNotice(viewer: NoticeViewer): RestoreNotice {
  const state = store<RestoreNoticeState | null>(null);
  let settling: { page: number; document: number | null; until: number } | null = null;
  const settle = () => {
    settling = { page: viewer.getState().currentPage, document: viewer.documentId, until: Date.now() + kNoticeSettling };
  };
  const notice: RestoreNotice = {
    getState: state.get,
    subscribe: state.subscribe,
    show(next) {
      if (next.tabs < 1) return;
      settle();
      state.set(next);
    },
    dismiss() {
      if (!state.get()) return;
      settling = null;
      state.set(null);
    },
  };
  viewer.subscribe(() => {
    if (!state.get()) return;
    const page = viewer.getState().currentPage;
    if (!settling || settling.document !== viewer.documentId) settle();
    else if (Date.now() < settling.until) settling.page = page;
    else if (page !== settling.page) notice.dismiss();
  });
  return notice;
}
