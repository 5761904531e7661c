// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, expect, it, vi } from 'vitest';
import { store } from '../../state/store';
import type { OrganiseController } from '../controller';
import type { OrganisePage, OrganisePages } from '../pages';
import { LabelsDialog } from './LabelsDialog';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const page = (n: number): OrganisePage => ({ id: `p${n}`, width: 612, height: 792, rotation: 0, label: String(n) });

it('focuses the added row even when the dialog draws again before the frame that focuses it', async () => {
  // Frames run only when the test says, so that a render can come between.
  const frames = new Map<number, FrameRequestCallback>();
  let next = 0;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => (frames.set(++next, callback), next));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => void frames.delete(id));
  const runFrames = () =>
    act(() => {
      const due = [...frames.values()];
      frames.clear();
      for (const callback of due) callback(0);
    });

  const shown = store<readonly OrganisePage[]>([1, 2, 3, 4, 5, 6].map(page));
  const pages: OrganisePages = { ...shown, refresh() {} };
  const controller = { open: vi.fn(), say: vi.fn(), edit: vi.fn() } as unknown as OrganiseController;
  render(<LabelsDialog controller={controller} pages={pages} ranges={() => Promise.resolve([{ page: 'p1', style: 'lowerRoman' }])} />);
  const user = userEvent.setup();
  await user.click(await screen.findByRole('button', { name: 'Add range' }));
  // The pages read again (their labels come late) before the frame.
  act(() => shown.set([1, 2, 3, 4, 5, 6].map((n) => ({ ...page(n), label: ['i', 'ii', 'iii', 'iv', 'v', 'vi'][n - 1]! }))));
  runFrames();
  expect(document.activeElement?.getAttribute('aria-label')).toBe('Range 2, From page');
  expect((document.activeElement as HTMLInputElement).value).toBe('2');
});
