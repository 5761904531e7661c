// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { catchWindowErrors, errorSink } from '../errors';
import { installFrame, type Frame } from '../frame/frame';
import type { Shell } from '../shell';
import { desktop, settle, type Answer } from '../test/desktop';
import { installCrashReporting } from './install';
import { reportUiErrors } from './reportUiErrors';

const kReport = '{\n  "schema": 1,\n  "process": "main"\n}';
const main = { id: 'r-main', process: 'main', report: kReport };
const engine = { id: 'r-engine', process: 'engine', report: '{\n  "process": "engine"\n}' };
const webview = { id: 'r-webview', process: 'webview', report: '{\n  "process": "webview"\n}' };

async function start(answers: Record<string, Answer> = {}) {
  const made = desktop(answers);
  const frame: Frame = installFrame(made.context);
  const log = vi.fn();
  const reporting = installCrashReporting(made.context, { frame }, log);
  const view = render(<App slots={made.context.slots} />);
  await act(() => reporting.ready);
  await act(async () => {});
  return { ...made, frame, log, reporting, view };
}

afterEach(cleanup);

// Where the focus starts is checked in the real web view (tests/e2e/crash_e2e.py): the
// test DOM's documents are not of its window's Document class, so React Aria's dialog
// always takes the focus from the button that asked for it here.

const axeOptions = { rules: { region: { enabled: false } } };
const violations = async (element: Element) => (await axe.run(element, axeOptions)).violations;

describe('crash question', () => {
  it('asks about a crash of the program in a dialog that Escape leaves open, and "always" counts only with "Send"', async () => {
    const user = userEvent.setup();
    const { sent, view } = await start({ crash_question: () => main });
    const dialog = screen.getByRole('dialog', { name: 'Osmira PDF quit unexpectedly' });
    expect(within(dialog).getByText(/^An anonymous report says what went wrong/)).toBeTruthy();
    expect(await violations(view.baseElement)).toEqual([]);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeTruthy();

    await user.click(within(dialog).getByRole('checkbox', { name: 'Always send reports after a crash' }));
    await user.click(within(dialog).getByRole('button', { name: "Don't send" }));
    expect(sent('crash_answer')).toEqual([{ id: 'r-main', send: false, always: false }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes at once when answered, shows one question for two asks of one report, and brings back no answered one', async () => {
    const user = userEvent.setup();
    let reply: () => void = () => {};
    const { emit, sent } = await start({
      crash_question: () => engine,
      crash_answer: () => new Promise<null>((resolve) => (reply = () => resolve(null))),
    });
    emit('crash://ask', null);
    emit('crash://ask', null);
    await settle();
    expect(sent('crash_question')).toHaveLength(3);
    expect(screen.getAllByRole('status').filter((s) => s.textContent?.startsWith('The document view restarted'))).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(sent('crash_answer')).toEqual([{ id: 'r-engine', send: true, always: false }]);
    expect(screen.queryByText(/The document view restarted/)).toBeNull();
    // The program still holds the report until it replies; an ask meanwhile shows nothing.
    emit('crash://ask', null);
    await settle();
    expect(screen.queryByText(/The document view restarted/)).toBeNull();
    reply();
  });

  it('gives the notice its text after it is shown, and "View report" opens the report under the restarted title', async () => {
    const user = userEvent.setup();
    const { view } = await start({ crash_question: () => webview });
    const status = screen.getAllByRole('status').find((s) => s.closest('.crash-notice'));
    expect(status?.textContent).toBe('Osmira PDF ran into a problem in this window. Send an anonymous report?');
    expect(await violations(view.baseElement)).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'View report' }));
    const dialog = screen.getByRole('dialog', { name: 'Osmira PDF ran into a problem' });
    expect(within(dialog).getByText("Sent to Osmira PDF's own server and deleted after 30 days.")).toBeTruthy();
    expect(within(dialog).getByRole('region', { name: 'Crash report' }).textContent).toBe(webview.report);
    expect(within(within(dialog).getByRole('list', { name: 'What the report leaves out' })).getAllByRole('listitem').map((i) => i.textContent)).toEqual([
      'No file names or paths',
      'No document content',
      'No anonymous update ID',
    ]);
    expect(screen.queryByText(/ran into a problem in this window/)).toBeNull();
    expect(await violations(view.baseElement)).toEqual([]);

    await user.click(within(dialog).getByRole('button', { name: 'Back' }));
    expect(within(dialog).getByText("The document view restarted, and you're back where you were.")).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: 'Copy report' })).toBeNull();
  });

  it('shows nothing for a process it does not know, nor for a failed ask or answer, which go to the console', async () => {
    const user = userEvent.setup();
    const odd = await start({ crash_question: () => ({ id: 'r-x', process: 'printer', report: '{}' }) });
    expect(odd.view.baseElement.querySelector('.crash-notice, [role="dialog"]')).toBeNull();
    cleanup();

    const failing = await start({ crash_question: () => Promise.reject(new Error('gone')) });
    expect(failing.log).toHaveBeenCalledWith('crash reports failed', expect.any(Error));
    cleanup();

    const big = { ...main, report: `"${'x'.repeat(1 << 20)}"` };
    const { log } = await start({ crash_question: () => big, crash_answer: () => Promise.reject({ code: 'internal', message: 'no' }) });
    await user.click(screen.getByRole('button', { name: 'View report' }));
    expect(screen.getByRole('region', { name: 'Crash report' }).textContent).toHaveLength(big.report.length);
    await user.click(screen.getByRole('button', { name: 'Send report' }));
    await settle();
    expect(log).toHaveBeenCalledWith('crash reports failed', { code: 'internal', message: 'no' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('region', { name: 'Notifications' }).textContent).toBe('');
  });
});

describe('privacy settings', () => {
  it('lets an event before the first answer win, moves the switch at once and shows the sample on demand', async () => {
    const user = userEvent.setup();
    let settingsAnswer: (value: unknown) => void = () => {};
    const made = desktop({
      crash_settings: () => new Promise((resolve) => (settingsAnswer = resolve)),
      crash_set_enabled: (args) => new Promise((resolve) => setTimeout(() => resolve({ enabled: args?.enabled, available: true }), 5)),
      crash_sample: () => '{\n  "reason": "crash: signal: 11 (SIGSEGV)"\n}',
    });
    const frame = installFrame(made.context);
    const reporting = installCrashReporting(made.context, { frame }, vi.fn());
    const view = render(<App slots={made.context.slots} />);
    await settle();
    expect(frame.settings.list().some((s) => s.id === 'privacy')).toBe(false);
    made.emit('crash://settings', { enabled: true, available: true });
    settingsAnswer({ enabled: false, available: true });
    await act(() => reporting.ready);
    const summary = () => frame.settings.list().find((s) => s.id === 'privacy')?.summary;
    expect(summary()).toBe('Sends crash reports');

    act(() => frame.openSettings('privacy'));
    const crashSwitch = await screen.findByRole('switch', { name: 'Send crash reports' });
    expect((crashSwitch as HTMLInputElement).checked).toBe(true);
    await user.click(crashSwitch);
    expect((crashSwitch as HTMLInputElement).checked).toBe(false);
    expect(made.sent('crash_set_enabled')).toEqual([{ enabled: false }]);
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(summary()).toBe('Sends no crash reports');
    expect(screen.getByRole('tab', { name: /^Privacy/ }).textContent).toBe('PrivacySends no crash reports');

    const toggle = screen.getByRole('button', { name: 'See a sample report' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await user.click(toggle);
    expect((await screen.findByRole('region', { name: 'Sample crash report' })).textContent).toContain('SIGSEGV');
    expect(screen.getByRole('button', { name: 'Hide the sample report' }).getAttribute('aria-expanded')).toBe('true');
    expect(await violations(view.baseElement)).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Hide the sample report' }));
    expect(screen.queryByRole('region', { name: 'Sample crash report' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'See a sample report' }));
    await screen.findByRole('region', { name: 'Sample crash report' });
    expect(made.sent('crash_sample')).toHaveLength(2);
  });
});

describe('front-end error reports', () => {
  function windowWithReports(invoke: Shell['invoke']) {
    const scope = new EventTarget() as unknown as Window;
    const sink = errorSink(() => {});
    sink.addReporter(reportUiErrors({ invoke }));
    catchWindowErrors(scope, sink);
    const fire = (event: Event) => scope.dispatchEvent(event);
    const rejection = (reason: unknown) => Object.assign(new Event('unhandledrejection'), { reason, promise: Promise.resolve() });
    return { fire, rejection };
  }

  it('reports an Error with its name and stack, and any other value with neither', async () => {
    const invoke = vi.fn(async () => null) as unknown as Shell['invoke'];
    const { fire, rejection } = windowWithReports(invoke);
    const error = new TypeError('null is not an object');
    fire(new ErrorEvent('error', { error, message: error.message }));
    fire(rejection('a plain string'));
    fire(rejection(new RangeError('too far')));
    expect(vi.mocked(invoke).mock.calls).toEqual([
      ['report_ui_error', { name: 'TypeError', stack: error.stack, rejection: false }],
      ['report_ui_error', { name: '', stack: '', rejection: true }],
      ['report_ui_error', { name: 'RangeError', stack: expect.stringContaining('too far'), rejection: true }],
    ]);
  });

  it('never reports its own failure: a rejected report, a throwing bridge, an error whose fields throw', async () => {
    const errors = vi.fn();
    window.addEventListener('error', errors);
    window.addEventListener('unhandledrejection', errors);
    let calls = 0;
    const invoke = ((() => {
      calls += 1;
      if (calls === 2) throw new Error('the bridge broke');
      return Promise.reject(new Error('not kept'));
    }) as unknown) as Shell['invoke'];
    const { fire, rejection } = windowWithReports(invoke);
    const hostile = new Error('hostile');
    Object.defineProperty(hostile, 'stack', { get: () => { throw new Error('no stack for you'); } });
    fire(rejection(new Error('first')));
    fire(rejection(new Error('second')));
    fire(rejection(hostile));
    await settle();
    // One call for each error, none for a failure of the reporting itself (an unhandled
    // rejection would also fail this run).
    expect(calls).toBe(3);
    expect(errors).not.toHaveBeenCalled();
    window.removeEventListener('error', errors);
    window.removeEventListener('unhandledrejection', errors);
  });
});

const entries = [
  { token: 't1', name: 'alpha.pdf', front: false, view: { point: { page: 4 } } },
  { token: 't2', name: 'beta.pdf', front: true, view: { point: { page: 0 } } },
  { token: 't3', name: 'gamma.pdf', front: false },
];

describe('recovery dialog', () => {
  it('offers every tab alike, names the front one, reopens only the chosen ones in order, and Escape leaves it open', async () => {
    const user = userEvent.setup();
    const { sent, view } = await start({ session_recovery: () => entries });
    const dialog = screen.getByRole('dialog', { name: 'Osmira PDF quit unexpectedly' });
    const boxes = within(dialog).getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((box) => [box.closest('label')?.textContent, box.checked])).toEqual([
      ['alpha.pdfpage 5', true],
      ['beta.pdfpage 1Open when Osmira PDF quit', true],
      ['gamma.pdf', true],
    ]);
    expect(dialog.querySelector('.crash-badge [data-icon], .crash-badge svg')).toBeNull();
    within(dialog).getByRole('button', { name: 'Reopen 3 tabs' });
    expect(await violations(view.baseElement)).toEqual([]);
    await user.keyboard('{Escape}');
    await user.click(boxes[2]!);
    await user.click(within(dialog).getByRole('button', { name: 'Reopen 2 tabs' }));
    expect(sent('session_reopen')).toEqual([{ chosen: ['t1', 't2'] }]);
    expect(sent('crash_answer')).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('with only the front tab chooses it, and disables "Reopen" once nothing is ticked', async () => {
    const user = userEvent.setup();
    await start({ session_recovery: () => [entries[1]] });
    expect(screen.getByRole('button', { name: 'Reopen 1 tab' }).hasAttribute('disabled')).toBe(false);
    await user.click(screen.getByRole('checkbox'));
    expect(screen.getByRole('button', { name: 'Reopen 0 tabs' }).hasAttribute('disabled')).toBe(true);
  });

  it('carries the program\'s question: "always" only after "send", and unticking "send" unticks both', async () => {
    const user = userEvent.setup();
    const { sent, view } = await start({ session_recovery: () => entries, crash_question: () => main });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    const sendThis = screen.getByRole('checkbox', { name: 'Send an anonymous crash report' }) as HTMLInputElement;
    const always = screen.getByRole('checkbox', { name: 'Always send reports after a crash' }) as HTMLInputElement;
    expect(always.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(always.getAttribute('aria-describedby')!)?.textContent).toBe('Available after you choose to send this report');
    await user.click(always);
    expect(always.checked).toBe(false);
    expect(await violations(view.baseElement)).toEqual([]);
    await user.click(sendThis);
    await user.click(always);
    expect([sendThis.checked, always.checked]).toEqual([true, true]);
    expect(screen.queryByText('Available after you choose to send this report')).toBeNull();
    await user.click(sendThis);
    expect([sendThis.checked, always.checked]).toEqual([false, false]);
    expect(screen.getByText('Available after you choose to send this report')).toBeTruthy();
    await user.click(sendThis);
    await user.click(screen.getByRole('button', { name: 'Reopen 3 tabs' }));
    expect(sent('crash_answer')).toEqual([{ id: 'r-main', send: true, always: false }]);
  });

  it('"Send report" in the preview then "Start without tabs" reopens nothing and sends without "always"', async () => {
    const user = userEvent.setup();
    const { sent, view } = await start({ session_recovery: () => entries, crash_question: () => main });
    await user.click(screen.getByRole('button', { name: 'View report' }));
    expect(screen.getByText("Sent to Osmira PDF's own server and deleted after 30 days.")).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Crash report' }).textContent).toBe(kReport);
    expect(await violations(view.baseElement)).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Send report' }));
    expect((screen.getByRole('checkbox', { name: 'Send an anonymous crash report' }) as HTMLInputElement).checked).toBe(true);
    expect(sent('crash_answer')).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Start without tabs' }));
    expect(sent('session_reopen')).toEqual([{ chosen: [] }]);
    expect(sent('crash_answer')).toEqual([{ id: 'r-main', send: true, always: false }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('holds back a question of the document view until it closes, and takes in one of the program that comes later', async () => {
    const user = userEvent.setup();
    let asked = engine as typeof main;
    const { emit } = await start({ session_recovery: () => entries, crash_question: () => asked });
    expect(screen.queryByText(/The document view restarted/)).toBeNull();
    expect(screen.queryByRole('checkbox', { name: 'Send an anonymous crash report' })).toBeNull();
    asked = main;
    emit('crash://ask', null);
    await settle();
    expect(screen.getByRole('checkbox', { name: 'Send an anonymous crash report' })).toBeTruthy();
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Reopen 3 tabs' }));
    asked = engine;
    emit('crash://ask', null);
    await settle();
    expect(screen.getByText(/The document view restarted after a problem/)).toBeTruthy();
  });

  it('bears 500 entries and leaves out those it cannot name or reopen', async () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ token: `t${i}`, name: `file ${i}.pdf`, front: i === 7, view: { point: { page: 'x' } } }));
    await start({ session_recovery: () => [{ name: 'no token.pdf' }, { token: 'no-name' }, 7, null, ...many, { token: 't3', name: 'again.pdf' }] });
    const boxes = screen.getAllByRole('checkbox');
    expect(boxes).toHaveLength(500);
    expect(screen.queryByText(/^page /)).toBeNull();
    expect(screen.getByRole('button', { name: 'Reopen 500 tabs' })).toBeTruthy();
  });
});
