// The window's opening of files: the File menu's open and the window's own commands,
// the recent files, the question for several files at once, and the desktop's open
// events with what a drop over the window would do.
import type { AppContext } from '../context';
import type { Frame } from '../frame/frame';
import type { FileHandle } from '../frame/platform';
import { textFor } from '../frame/texts';
import { store, type Store } from '../state/store';
import { messageOf } from '../tabs/tabs';
import { invoke } from '../wire/client';
import type { DesktopPlatform } from './desktopPlatform';
import { listenForOpens } from './opening';
import { recentList, type RecentList } from './recent';
import { SeveralFilesDialog, severalFilesQuestion } from './several';

export interface Opening {
  readonly recent: RecentList | null;
  // The drop notice while the desktop reports a drag over the window.
  readonly dragging: Store<string | null>;
  // Listens for the desktop's open events; the files open once `whenRestored` settles.
  listen(whenRestored: Promise<void>): Promise<void>;
}

export function installOpening(context: AppContext, frame: Frame, pick: () => Promise<FileHandle[]>): Opening {
  const { shell } = context;
  const warn = (message: string, error: unknown) => console.warn(message, error);
  frame.registry.provideActions({
    'file.open': async () => {
      const [handle] = await pick();
      if (handle) await frame.reader.open(handle);
    },
    'app.quit': () => invoke(shell, 'quit'),
    'window.new': () => invoke(shell, 'new_window').catch((error: unknown) => void frame.toast(messageOf(error))),
    'window.close': () => invoke(shell, 'close_window').catch((error: unknown) => void frame.toast(messageOf(error))),
  });
  const recent = installRecent(frame);
  const dragging = store<string | null>(null);
  const several = severalFilesQuestion(shell, (message) => void frame.toast(message));
  frame.addDialogs(<SeveralFilesDialog question={several} />);
  const listen = (whenRestored: Promise<void>) =>
    listenForOpens(shell, {
      open: (handle) => whenRestored.then(() => frame.reader.open(handle)),
      dragging: (payload) => dragging.set(dropText(payload)),
      refused: (names) => {
        const listed = Array.isArray(names) ? names.filter((name): name is string => typeof name === 'string') : [];
        frame.toast(`${textFor('reader.open.droppingNone')}: ${listed.join(', ')}`);
      },
      several: (request) => several.ask(request),
      warn,
    })
      .then(() => undefined)
      .catch((error: unknown) => warn("listening for the OS's open requests", error));
  return { recent, dragging, listen };
}

// What a drop would do, from the desktop's count of the PDFs dragged; none once the drag left.
export function dropText(payload: unknown): string | null {
  if (payload === undefined || payload === null) return null;
  const pdfs = (payload as { pdfs?: unknown }).pdfs;
  const count = typeof pdfs === 'number' && Number.isInteger(pdfs) && pdfs > 0 ? pdfs : 0;
  if (count === 0) return textFor('reader.open.droppingNone');
  return count === 1 ? textFor('reader.open.dropping') : textFor('reader.open.droppingMany', { count });
}

// The desktop's recent files, on the start screen and behind the native menu's items.
function installRecent(frame: Frame): RecentList | null {
  const files = (frame.platform as Partial<DesktopPlatform>).recent;
  if (!files) return null;
  const list = recentList(files, {
    open: (file) => frame.reader.open(file),
    toast: (message) => void frame.toast(message),
    warn: (message, error) => console.warn(message, error),
  });
  frame.registry.provideActions({
    'file.open-recent': async (id) => {
      await list.refresh();
      await list.open(typeof id === 'string' ? id : undefined);
    },
    'file.clear-recent': () => list.clear(),
  });
  // The settings may have turned remembering off, which empties the list.
  frame.preferences.subscribe(() => void list.refresh());
  return list;
}
