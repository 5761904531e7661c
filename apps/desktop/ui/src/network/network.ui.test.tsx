// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { installCrashReporting } from '../crash/install';
import { installFrame } from '../frame/frame';
import { webPlatform } from '../frame/platform';
import { desktop, settle, type Answer } from '../test/desktop';
import { installUpdates } from '../updates/install';
import { formatSize, formatTime, indicatorText, networkActivity, noteKey, readLog, reportText, summaryText, type NetworkEntry } from './activity';
import { installNetworkActivity } from './install';

afterEach(cleanup);

const axeOptions = { rules: { region: { enabled: false } } };
const violations = async (element: Element) => (await axe.run(element, axeOptions)).violations;

const at = (hours: number, minutes: number) => new Date(2026, 11, 17, hours, minutes, 30).getTime();
const entry = (change: Partial<NetworkEntry> = {}): NetworkEntry => ({
  kind: 'update-check',
  host: '127.0.0.1',
  timeMs: at(14, 5),
  outcome: 'ok',
  bytes: 1536,
  ...change,
});
const info = { state: { state: 'idle' }, current: '1.2.0', channel: 'beta', nightly: false, enabled: true, off: null, managed: false, canCheck: true, stableAvailable: false, lastChecked: null };

describe('network activity formats', () => {
  it.each([
    [1536, '1.5 KB'],
    [1023, '1023 B'],
    [1, '1 B'],
    [1024, '1.0 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [5 * 1024 * 1024 + 100_000, '5.1 MB'],
    [0, '—'],
    [-3, '—'],
    [Number.NaN, '—'],
  ])('writes %d bytes as "%s"', (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it.each([
    [at(14, 5), '14:05'],
    [at(0, 0), '00:00'],
    [at(23, 59), '23:59'],
    [0, '—'],
    [-1, '—'],
    [1e300, '—'],
  ])('writes the time %d as "%s"', (timeMs, text) => expect(formatTime(timeMs)).toBe(text));

  it.each([
    [0, '0 network requests · Nothing sent', 'network requests'],
    [1, '1 network request · App only', 'network request'],
    [2, '2 network requests · App only', 'network requests'],
  ])('counts %d entries', (count, indicator, summary) => {
    expect(indicatorText(count)).toBe(indicator);
    expect(summaryText(count)).toBe(summary);
  });

  it.each([
    [true, true, 'network.session.note.bothOn'],
    [true, false, 'network.session.note.updatesOn'],
    [false, true, 'network.session.note.crashesOn'],
    [false, false, 'network.session.note.bothOff'],
  ])('chooses the note for updates %s and crash reports %s', (updatesOn, crashReportsOn, key) =>
    expect(noteKey({ updatesOn, crashReportsOn })).toBe(key));

  it('writes the report line for line, with unknown kinds and outcomes as the program named them', () => {
    const log = { seq: 3, storeBuild: false, entries: [entry(), entry({ kind: 'telemetry', outcome: 'maybe', bytes: 0, timeMs: 0 })] };
    expect(reportText(log, { updatesOn: false, crashReportsOn: true }).split('\n')).toEqual([
      'Osmira PDF network activity (this session)',
      'Automatic updates: off',
      'Crash reports: on',
      'Outgoing requests: 2',
      '  14:05  127.0.0.1  Update check  1.5 KB  OK',
      '  —  127.0.0.1  telemetry  —  maybe',
    ]);
  });

  it('reads what it can of a damaged log and keeps at most the newest 200 entries', () => {
    expect(readLog({ entries: [] })).toBeNull();
    expect(readLog({ seq: 1, entries: 'none' })).toBeNull();
    const many = Array.from({ length: 250 }, (_, i) => entry({ bytes: i + 1 }));
    const read = readLog({ seq: 9, entries: [null, 7, { kind: 'update-check' }, ...many] });
    expect(read?.entries).toHaveLength(200);
    expect(read?.entries[0]?.bytes).toBe(51);
    expect(read?.storeBuild).toBe(false);
  });
});

describe('network activity log', () => {
  it('keeps the log of an event with seq 5 over a later answer with seq 4, and drops repeats', async () => {
    let answer: (value: unknown) => void = () => {};
    const made = desktop({ network_activity: () => new Promise((resolve) => (answer = resolve)) });
    const store = networkActivity(made.shell, vi.fn());
    const started = store.start();
    await settle();
    expect(made.sent('network_activity')).toHaveLength(1);
    made.emit('network://changed', { seq: 5, storeBuild: false, entries: [entry()] });
    answer({ seq: 4, storeBuild: false, entries: [] });
    await started;
    expect(store.get().seq).toBe(5);
    expect(store.get().entries).toHaveLength(1);
    made.emit('network://changed', { seq: 5, storeBuild: false, entries: [] });
    expect(store.get().entries).toHaveLength(1);
    made.emit('network://changed', { seq: 6, storeBuild: false, entries: [entry(), entry()] });
    expect(store.get().entries).toHaveLength(2);
  });

  it('listens before it asks, and writes a failure to the console', async () => {
    const order: string[] = [];
    const log = vi.fn();
    const store = networkActivity(
      {
        listen: async () => {
          order.push('listen');
          return () => {};
        },
        invoke: async () => {
          order.push('invoke');
          throw new Error('unbound');
        },
      },
      log,
    );
    await store.start();
    expect(order).toEqual(['listen', 'invoke']);
    expect(log).toHaveBeenCalledWith('network activity failed', expect.any(Error));
    expect(store.get()).toEqual({ seq: 0, storeBuild: false, entries: [] });
  });
});

async function start(answers: Record<string, Answer> = {}) {
  const made = desktop({ network_activity: () => ({ seq: 1, storeBuild: false, entries: [] }), update_status: () => info, ...answers });
  const copyText = vi.fn(async (_text: string) => ({ ok: true as const }));
  const frame = installFrame(made.context, { platform: { ...webPlatform(window), copyText } });
  const reporting = installCrashReporting(made.context, { frame }, vi.fn());
  const updates = installUpdates(made.context, { frame, crash: reporting }, vi.fn());
  const log = vi.fn();
  installNetworkActivity(made.context, { frame, crash: reporting, updates }, log);
  render(<App slots={made.context.slots} />);
  await act(() => reporting.ready);
  await settle();
  return { ...made, frame, copyText, log };
}

const indicator = () => screen.getByRole('button', { name: /network request/ });
const panel = () => screen.getByRole('complementary', { name: 'Network activity' });

describe('network activity view', () => {
  it('shows nothing sent, with the note for updates on and crash reports off, and toggles from the indicator', async () => {
    const user = userEvent.setup();
    await start();
    expect(indicator().textContent).toBe('0 network requests · Nothing sent');
    expect(indicator().getAttribute('aria-expanded')).toBe('false');
    await user.click(indicator());
    expect(indicator().getAttribute('aria-expanded')).toBe('true');
    const shown = within(panel());
    expect(shown.getByText('Since this app started')).toBeTruthy();
    expect(shown.getByText('This app has made no network request in this session.')).toBeTruthy();
    expect(shown.getByText('Nothing sent')).toBeTruthy();
    expect(
      shown.getByText('Your PDFs stay on your computer. Automatic updates are on, and crash reports are off until you turn them on.'),
    ).toBeTruthy();
    expect(shown.queryByRole('table')).toBeNull();
    expect(await violations(panel())).toEqual([]);
    await user.click(indicator());
    expect(screen.queryByRole('complementary', { name: 'Network activity' })).toBeNull();
  });

  it('lists each request in the log order and copies the report', async () => {
    const user = userEvent.setup();
    const made = await start();
    await act(() => made.frame.registry.run('privacy.network-activity', undefined, 'palette'));
    made.emit('network://changed', {
      seq: 2,
      storeBuild: false,
      entries: [entry(), entry({ kind: 'update-download', bytes: 300_000 }), entry({ kind: 'crash-report', outcome: 'refused', bytes: 900 })],
    });
    expect(indicator().textContent).toBe('3 network requests · App only');
    const table = within(panel()).getByRole('table', { name: 'Outgoing requests' });
    const rows = within(table).getAllByRole('row').slice(1);
    expect(rows.map((row) => row.textContent)).toEqual([
      '127.0.0.1Update check · OK · 14:051.5 KB',
      '127.0.0.1Update download · OK · 14:05293.0 KB',
      '127.0.0.1Crash report · Refused · 14:05900 B',
    ]);
    expect(within(panel()).getByText('App requests only')).toBeTruthy();
    expect(await violations(panel())).toEqual([]);

    await user.click(within(panel()).getByRole('button', { name: 'Copy report' }));
    expect(made.copyText).toHaveBeenCalledTimes(1);
    const copied = made.copyText.mock.calls[0]?.[0] ?? '';
    expect(copied.split('\n').slice(1, 5)).toEqual(['Automatic updates: on', 'Crash reports: off', 'Outgoing requests: 3', '  14:05  127.0.0.1  Update check  1.5 KB  OK']);
    expect(await screen.findByText('Copied')).toBeTruthy();

    await user.click(within(panel()).getByRole('button', { name: 'Close network activity' }));
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('bears 200 entries, unknown kinds and a 300-character host', async () => {
    const made = await start();
    act(() => made.frame.inspector.show('network'));
    const host = 'h'.repeat(300);
    const entries = Array.from({ length: 199 }, () => entry());
    made.emit('network://changed', { seq: 3, storeBuild: false, entries: [...entries, entry({ host, kind: 'ping', outcome: 'lost' })] });
    const rows = within(panel()).getAllByRole('row');
    expect(rows).toHaveLength(201);
    expect(rows[200]?.textContent).toBe(`${host}ping · lost · 14:051.5 KB`);
    expect(indicator().textContent).toBe('200 network requests · App only');
  });
});
