// Toasts, the short messages of the "Notifications" region, and the notice bar above the
// document, which shows one notice at a time: a new one takes the place of the last.
import { useSyncExternalStore, type ReactNode } from 'react';
import { textFor } from './texts';
import { Button, IconButton, Notice, type Tone } from '../widgets';
import { store } from '../state/store';

export interface ToastAction {
  label: string;
  onPress(): void;
}

export interface ToastOptions {
  message: string;
  action?: ToastAction;
}

export interface ToastHandle {
  dismiss(): void;
}

interface Shown {
  readonly key: number;
  readonly options: ToastOptions;
}

export interface Toasts {
  add(options: ToastOptions): ToastHandle;
  list(): readonly Shown[];
  subscribe(changed: () => void): () => void;
}

// A toast without an action goes by itself; one with an action waits for the user.
export const kToastMillis = 6000;

interface Timers {
  setTimeout(run: () => void, millis: number): unknown;
  clearTimeout(timer: unknown): void;
}

// The queues keep their entries beside the store, which only counts their changes.
function changes() {
  const version = store(0);
  return { notify: () => version.update((n) => n + 1), subscribe: version.subscribe };
}

export function toastQueue(timers: Timers = globalThis as unknown as Timers): Toasts {
  let shown: readonly Shown[] = [];
  let next = 0;
  const { notify, subscribe } = changes();
  return {
    add(options) {
      const key = next++;
      shown = [...shown, { key, options }];
      notify();
      let timer: unknown;
      const dismiss = () => {
        if (timer !== undefined) timers.clearTimeout(timer);
        if (!shown.some((toast) => toast.key === key)) return;
        shown = shown.filter((toast) => toast.key !== key);
        notify();
      };
      if (!options.action) timer = timers.setTimeout(dismiss, kToastMillis);
      return { dismiss };
    },
    list: () => shown,
    subscribe,
  };
}

export function ToastList({ toasts }: { toasts: Toasts }) {
  const shown = useSyncExternalStore(toasts.subscribe, toasts.list);
  return (
    <ol className="paper-toasts">
      {shown.map(({ key, options }) => (
        <li key={key} className="paper-toast">
          <span>{options.message}</span>
          {options.action && (
            <Button variant="ghost" onPress={options.action.onPress}>
              {options.action.label}
            </Button>
          )}
        </li>
      ))}
    </ol>
  );
}

export interface NoticeOptions {
  tone: Tone;
  message: ReactNode;
  action?: ToastAction;
  onDismiss?: () => void;
  // A notice with buttons of its own draws its whole bar; the fields above still say
  // what it is.
  bar?: ReactNode;
}

export interface Notices {
  // Shows the notice in place of any other; gives a function that takes it away.
  show(notice: NoticeOptions): () => void;
  current(): NoticeOptions | null;
  subscribe(changed: () => void): () => void;
}

export function noticeBar(): Notices {
  let current: NoticeOptions | null = null;
  const { notify, subscribe } = changes();
  return {
    show(notice) {
      current = notice;
      notify();
      return () => {
        if (current !== notice) return;
        current = null;
        notify();
      };
    },
    current: () => current,
    subscribe,
  };
}

export function NoticeBar({ notices }: { notices: Notices }) {
  const notice = useSyncExternalStore(notices.subscribe, notices.current);
  if (!notice) return null;
  if (notice.bar !== undefined) return <>{notice.bar}</>;
  // Showing the same notice again gives the remover of exactly this one.
  const dismiss = () => {
    notice.onDismiss?.();
    notices.show(notice)();
  };
  return (
    <Notice
      tone={notice.tone}
      actions={
        <>
          {notice.action && (
            <Button
              onPress={() => {
                dismiss();
                notice.action?.onPress();
              }}
            >
              {notice.action.label}
            </Button>
          )}
          <IconButton icon="close" label={textFor('notice.dismiss')} onPress={dismiss} />
        </>
      }
    >
      {notice.message}
    </Notice>
  );
}
