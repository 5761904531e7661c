// @vitest-environment happy-dom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { installCrashReporting } from '../crash/install';
import { installFrame } from '../frame/frame';
import { desktop, settle, type Answer } from '../test/desktop';
import { installUpdates } from './install';
import { lastCheckedText, readInfo, updatesSummary, type UpdateInfo } from './updates';

afterEach(cleanup);

const axeOptions = { rules: { region: { enabled: false } } };
const violations = async (element: Element) => (await axe.run(element, axeOptions)).violations;

const kInfo: UpdateInfo = {
  state: { state: 'idle' },
  current: '1.2.0',
  channel: 'beta',
  nightly: false,
  enabled: true,
  off: null,
  managed: false,
  canCheck: true,
  stableAvailable: false,
  lastChecked: null,
};
const ready = { ...kInfo, state: { state: 'ready', version: '99.0.0', notes: 'Faster pages.' } };

async function start(answers: Record<string, Answer> = {}, first: unknown = kInfo) {
  const made = desktop({ update_status: () => first, ...answers });
  const frame = installFrame(made.context);
  const log = vi.fn();
  const store = installUpdates(made.context, { frame }, log);
  render(<App slots={made.context.slots} />);
  await settle();
  return { ...made, frame, log, store };
}

async function page(info: unknown, answers: Record<string, Answer> = {}) {
  const made = await start(answers, info);
  act(() => made.frame.openSettings('updates'));
  return { ...made, panel: await screen.findByRole('tabpanel') };
}

describe('update information', () => {
  it.each([
    ['before the information', null, ''],
    ['from a package manager', { ...kInfo, off: 'package-manager', managed: true }, 'From your package manager'],
    ['managed', { ...kInfo, managed: true }, 'Managed by your organisation'],
    ['on', kInfo, 'Automatic, Beta channel'],
    ['off', { ...kInfo, off: 'user', enabled: false }, 'Automatic updates off'],
  ])('sums the section up %s', (_name, info, summary) => expect(updatesSummary(info as UpdateInfo | null)).toBe(summary));

  it.each([
    ['an unknown state', { ...kInfo, state: { state: 'paused' } }],
    ['downloading without a version', { ...kInfo, state: { state: 'downloading', percent: 3 } }],
    ['an unknown channel', { ...kInfo, channel: 'alpha' }],
    ['an unknown reason', { ...kInfo, off: 'weather' }],
    ['a text for a time', { ...kInfo, lastChecked: 'yesterday' }],
  ])('refuses %s', (_name, value) => expect(readInfo(value)).toBeNull());

  it('writes a last check far in the future without failing', () => {
    expect(lastCheckedText(1e15)).toBe('Last checked —');
    expect(lastCheckedText(null)).toBe('Not checked yet');
    expect(lastCheckedText(1_700_000_000)).toMatch(/^Last checked \d+ Nov 2023, \d\d:\d\d$/);
  });
});

describe('update page', () => {
  it('shows the status card by state', async () => {
    const made = await page(kInfo);
    const card = () => made.panel.querySelector('.updates-card') as HTMLElement;
    expect(within(card()).getByRole('heading').textContent).toBe('You have Osmira PDF 1.2.0');

    made.emit('update://status', { ...kInfo, state: { state: 'checking' } });
    expect(within(card()).getByRole('progressbar', { name: 'Checking for updates…' }).hasAttribute('aria-valuenow')).toBe(false);
    expect(within(made.panel).getByRole('button', { name: 'Check now' }).hasAttribute('disabled')).toBe(true);

    made.emit('update://status', { ...kInfo, state: { state: 'downloading', version: '99.0.0', percent: null } });
    const bar = () => within(card()).getByRole('progressbar', { name: 'Downloading Osmira PDF 99.0.0' });
    expect(bar().hasAttribute('aria-valuenow')).toBe(false);
    made.emit('update://status', { ...kInfo, state: { state: 'downloading', version: '99.0.0', percent: 42 } });
    expect(bar().getAttribute('aria-valuenow')).toBe('42');
    expect(within(card()).getByText(/^You have 1\.2\.0\. The new version installs/)).toBeTruthy();

    made.emit('update://status', ready);
    expect(within(card()).getByRole('heading').textContent).toBe('Osmira PDF 99.0.0 is ready');
    expect(await violations(made.panel)).toEqual([]);

    made.emit('update://status', { ...kInfo, state: { state: 'failed' }, lastChecked: 1_700_000_000 });
    const banner = within(card()).getByRole('alert');
    expect(banner.textContent).toBe("Couldn't reach the update server. Osmira PDF will try again tomorrow.");
    const heading = within(card()).getByRole('heading');
    expect(heading.textContent).toBe('Osmira PDF 1.2.0 is up to date');
    expect(banner.compareDocumentPosition(heading) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    // What can't be shown is not shown: the last information stays.
    made.emit('update://status', { ...kInfo, state: { state: 'paused' } });
    expect(within(card()).getByRole('alert')).toBeTruthy();

    made.emit('update://status', { ...kInfo, off: 'user', enabled: false });
    expect(within(card()).getByRole('heading').textContent).toBe('Automatic updates are off');
    expect(within(card()).getByText('You have 1.2.0. Check now still looks for a new version.')).toBeTruthy();
  });

  it('under a policy that turns updates off: the badge, managedOff, and every control off', async () => {
    const { panel } = await page({ ...kInfo, off: 'policy', managed: true, enabled: true, canCheck: false });
    expect(within(panel).getByText('Managed by your organisation')).toBeTruthy();
    expect(within(panel).getByText('Your organisation has turned updates off for this install.')).toBeTruthy();
    const automatic = within(panel).getByRole('switch', { name: 'Automatic updates' }) as HTMLInputElement;
    expect(automatic.checked).toBe(false);
    expect(automatic.disabled).toBe(true);
    expect(within(panel).getByRole('radiogroup', { name: 'Channel' }).getAttribute('aria-disabled')).toBe('true');
    expect(within(panel).getByRole('button', { name: 'Check now' }).hasAttribute('disabled')).toBe(true);
    expect(within(panel).getByRole('heading', { name: 'Automatic updates are off' })).toBeTruthy();
  });

  it('under a policy channel: managedChannel and the group disabled', async () => {
    const { panel } = await page({ ...kInfo, managed: true });
    expect(within(panel).getByText('Your organisation keeps this install on the Beta channel.')).toBeTruthy();
    expect(within(panel).getByRole('radiogroup', { name: 'Channel' }).getAttribute('aria-disabled')).toBe('true');
    expect(within(panel).getByRole('button', { name: 'Check now' }).hasAttribute('disabled')).toBe(false);
  });

  it('offers stable only once it is released, and shows a nightly build no choice', async () => {
    const made = await page(kInfo);
    const stable = within(made.panel).getByRole('radio', { name: 'Stable (not released yet)' }) as HTMLInputElement;
    expect(stable.disabled).toBe(true);
    expect((within(made.panel).getByRole('radio', { name: 'Beta' }) as HTMLInputElement).checked).toBe(true);
    made.emit('update://status', { ...kInfo, nightly: true, channel: 'nightly' });
    expect(within(made.panel).queryByRole('radiogroup')).toBeNull();
    expect(within(made.panel).getByText('Nightly')).toBeTruthy();
    expect(within(made.panel).getByText(/^Nightly builds are a separate install: they update only/)).toBeTruthy();
  });

  it('from a package manager: the title, its help and the sends block only', async () => {
    const { panel } = await page({ ...kInfo, off: 'package-manager', managed: false });
    expect(within(panel).getAllByRole('heading').map((h) => h.textContent)).toEqual([
      'Updates',
      'Updates come from your package manager',
      'What each check sends',
    ]);
    expect(within(panel).queryByRole('switch')).toBeNull();
    expect(within(panel).getByRole('button', { name: 'Reset anonymous ID' })).toBeTruthy();
  });

  it('springs a refused switch and channel back, and writes each failure to the console', async () => {
    const user = userEvent.setup();
    const refuse = () => Promise.reject({ code: 'updates-managed', message: 'managed' });
    const made = await page({ ...kInfo, stableAvailable: true }, { update_set_enabled: refuse, update_set_channel: refuse });
    const automatic = within(made.panel).getByRole('switch', { name: 'Automatic updates' }) as HTMLInputElement;
    await user.click(automatic);
    await settle();
    expect(automatic.checked).toBe(true);
    await user.click(within(made.panel).getByRole('radio', { name: 'Stable' }));
    await settle();
    expect((within(made.panel).getByRole('radio', { name: 'Beta' }) as HTMLInputElement).checked).toBe(true);
    expect(made.sent('update_set_enabled')).toEqual([{ enabled: false }]);
    expect(made.sent('update_set_channel')).toEqual([{ channel: 'stable' }]);
    expect(made.log.mock.calls.map(([text]) => text)).toEqual(['an update call failed', 'an update call failed']);
  });

  it('takes the answer of a change, and confirms a new anonymous ID', async () => {
    const user = userEvent.setup();
    const made = await page(kInfo, {
      update_set_enabled: ({ enabled } = {}) => ({ ...kInfo, enabled, off: enabled ? null : 'user' }),
      update_reset_install_id: () => kInfo,
      update_open_link: () => null,
    });
    await user.click(within(made.panel).getByRole('switch', { name: 'Automatic updates' }));
    expect(within(made.panel).getByRole('heading', { name: 'Automatic updates are off' })).toBeTruthy();
    await user.click(within(made.panel).getByRole('button', { name: 'Reset anonymous ID' }));
    expect(await screen.findByText('New anonymous ID created')).toBeTruthy();
    await user.click(within(made.panel).getByRole('button', { name: 'Privacy policy' }));
    expect(made.sent('update_open_link')).toEqual([{ link: 'privacy' }]);
    expect(await violations(made.panel)).toEqual([]);
  });
});

describe('update ready', () => {
  it('announces a ready update and offers the restart in a popover', async () => {
    const user = userEvent.setup();
    const made = await start({ update_open_link: () => null, update_restart_to_install: () => null });
    expect(screen.queryByRole('button', { name: 'Update ready' })).toBeNull();
    made.emit('update://status', ready);
    const live = document.querySelector('[aria-live="polite"].paper-visually-hidden');
    expect(live?.textContent).toBe('Osmira PDF 99.0.0 is ready');

    await user.click(screen.getByRole('button', { name: 'Update ready' }));
    const popover = screen.getByRole('dialog', { name: 'Osmira PDF 99.0.0 is ready' });
    expect(within(popover).getByText('Beta channel · you have 1.2.0')).toBeTruthy();
    expect(await violations(popover)).toEqual([]);
    await user.click(within(popover).getByRole('button', { name: "What's new in 99.0.0" }));
    expect(made.sent('update_open_link')).toEqual([{ link: 'whats-new' }]);
    await user.click(within(popover).getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Update ready' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Close update details' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Update ready' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restart to update' }));
    expect(made.sent('update_restart_to_install')).toHaveLength(1);

    made.emit('update://status', kInfo);
    expect(screen.queryByRole('button', { name: 'Update ready' })).toBeNull();
  });

  it('offers "Check for updates" once the information is known and "Restart to update" only while ready', async () => {
    let answer: (value: unknown) => void = () => {};
    const made = await start({
      update_status: () => new Promise((resolve) => (answer = resolve)),
      update_check_now: () => ({ ...kInfo, lastChecked: 1_700_000_000 }),
      update_restart_to_install: () => null,
    });
    const { registry } = made.frame;
    expect(registry.availability('app.check-for-updates').state).toBe('hidden');
    answer(kInfo);
    await settle();
    expect(registry.availability('app.check-for-updates').state).toBe('available');
    expect(registry.availability('app.restart-to-update').state).toBe('hidden');
    await act(() => registry.run('app.check-for-updates', undefined, 'palette'));
    expect(made.sent('update_check_now')).toHaveLength(1);
    expect(screen.getByRole('tab', { selected: true }).textContent).toMatch(/^Updates/);
    expect(screen.getByRole('heading', { name: 'Osmira PDF 1.2.0 is up to date' })).toBeTruthy();

    made.emit('update://status', ready);
    expect(registry.title('app.restart-to-update')).toBe('Restart to update');
    await act(() => registry.run('app.restart-to-update', undefined, 'palette'));
    expect(made.sent('update_restart_to_install')).toHaveLength(1);
    made.emit('update://status', kInfo);
    expect(registry.availability('app.restart-to-update').state).toBe('hidden');
  });
});

describe('about page', () => {
  it('comes last in the settings, after the crash reports\' "privacy"', async () => {
    const made = desktop({ update_status: () => kInfo });
    const frame = installFrame(made.context);
    const reporting = installCrashReporting(made.context, { frame }, vi.fn());
    installUpdates(made.context, { frame, crash: reporting }, vi.fn());
    await act(() => reporting.ready);
    await settle();
    expect(frame.settings.list().map((section) => section.id)).toEqual(['general', 'appearance', 'keyboard', 'graphics', 'privacy', 'updates', 'about']);
  });

  it('shows the version and channel, and says so once when the build has no licence file', async () => {
    const user = userEvent.setup();
    let answer: (value: unknown) => void = () => {};
    const made = await start({ update_status: () => new Promise((resolve) => (answer = resolve)), open_licences: () => false });
    const summary = () => made.frame.settings.list().find((s) => s.id === 'about')?.summary;
    expect(summary()).toBe('About');
    act(() => made.frame.openSettings('about'));
    const panel = await screen.findByRole('tabpanel');
    expect(within(panel).queryByText(/channel$/)).toBeNull();
    answer(kInfo);
    await settle();
    expect(summary()).toBe('Osmira PDF 1.2.0');
    expect(within(panel).getByText('Osmira PDF 1.2.0 · Beta channel')).toBeTruthy();
    await user.click(within(panel).getByRole('button', { name: 'View licences' }));
    expect(within(panel).getByText('This build has no licence file: release builds do.')).toBeTruthy();
    expect(await violations(panel)).toEqual([]);
  });

  it('writes a failure of the licences to the console', async () => {
    const user = userEvent.setup();
    const made = await start({ open_licences: () => Promise.reject(new Error('no viewer')) });
    act(() => made.frame.openSettings('about'));
    await user.click(within(await screen.findByRole('tabpanel')).getByRole('button', { name: 'View licences' }));
    await settle();
    expect(made.log).toHaveBeenCalledWith('the licences failed', expect.any(Error));
    expect(screen.queryByText('This build has no licence file: release builds do.')).toBeNull();
  });
});
