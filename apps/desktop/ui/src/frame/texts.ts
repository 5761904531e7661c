// The front end's texts, in British English, looked up by key. A text holds `{name}`
// placeholders filled from named values; a placeholder without a value stays as written,
// so a missing value shows where it belongs rather than vanishing.

export type TextValues = Readonly<Record<string, string | number>>;

const kLocale = 'en-GB';

// The front end's texts. A part adds its own here, under its own prefix.
const texts: Record<string, string> = {
  'palette.label': 'Command palette',
  'palette.search': 'Search commands',
  'palette.empty': 'No matching commands',
  'palette.argument': 'Argument for {title}',
  'palette.run': 'Press Enter to run',
  'shortcuts.title': 'Keyboard shortcuts',
  'shortcuts.command': 'Command',
  'shortcuts.keys': 'Keys',
  'settings.title': 'Settings',
  'settings.sections': 'Sections',
  'settings.saveFailed': 'The settings could not be saved: {reason}',
  'settings.general': 'General',
  'settings.appearance': 'Appearance',
  'settings.keyboard': 'Keyboard',
  'settings.graphics': 'Graphics',
  'settings.openIn': 'Open files from outside in',
  'settings.openIn.tabs': 'A new tab',
  'settings.openIn.windows': 'A new window',
  'settings.allowDuplicates': 'Allow a file to be open more than once',
  'restore.title': 'Restored your last session.',
  'restore.tabs.one': '1 tab, at the page you were reading.',
  'restore.tabs.other': '{count} tabs, each at the page you were reading.',
  'restore.missing.one': '1 file was not found.',
  'restore.missing.other': '{count} files were not found.',
  'restore.showMissing.one': 'Show missing file',
  'restore.showMissing.other': 'Show missing files',
  'restore.dismiss': 'Dismiss the restore notice',
  'restore.different.title': 'This file looks different from the one you had open',
  'restore.different.body': '{name} differs in size or date from the file this tab last showed. Open it anyway?',
  'restore.different.open': 'Open anyway',
  'restore.different.cancel': 'Cancel',
  'reader.file.missing.title': 'File was moved or deleted',
  'reader.file.missing.restored': "Osmira PDF couldn't find this file where it was when you last quit. Locate it to open it here, or close the tab.",
  'reader.file.missing.locate': 'Locate…',
  'reader.file.missing.close': 'Close',
  'command.tab.move-to-window': 'Move tab to window',
  'tabs.windowLabel': 'Type the label of a window',
  'tabs.lost': "{name} couldn't be reopened after its document process restarted",
  'tabs.restarted': 'Document process restarted',
  'reader.lost.reopen': 'Reopen',
  'reader.lost.failed.title': 'The document process stopped',
  'reader.lost.failed.body': 'It crashed several times in a row, so Osmira PDF stopped restarting it. Reopen the document to try again.',
  'reader.lost.closed.title': "This document couldn't be reopened",
  'reader.lost.closed.body': "Its document process restarted, but the file didn't open again. Reopen it to try again.",
  'reader.lost.locked.title': 'This document needs its password again',
  'reader.lost.locked.body': 'Its document process restarted and the kept password was refused. Reopen it and type the password.',
  'tabs.label': 'Open documents',
  'tabs.notFound': 'Not found',
  'tabs.close': 'Close {name}',
  'tabs.menu': 'All tabs, {count} open',
  'tabs.page': 'Page {page}',
  'tabs.missingName': '{name}, not found',
  'tabs.moveToWindow': 'Move tab to {name}',
  'command.tab.move-to-new-window': 'Move tab to new window',
  'settings.reopenLast': 'Reopen the last session at start',
  'settings.rememberRecent': 'Remember recent files',
  'settings.reloadOnChange': 'Reload files changed by other applications',
  'settings.theme': 'Theme',
  'settings.accent': 'Accent colour',
  'settings.pageAppearance': 'Page appearance',
  'settings.pageAppearance.none': 'As the theme',
  'settings.pageAppearance.help': 'Photos and annotation colours stay as they are.',
  'settings.motion': 'Motion',
  'settings.motion.system': 'Follow the system',
  'settings.motion.reduce': 'Reduce motion',
  'settings.singleKeys': 'Single-key shortcuts',
  'settings.singleKeys.help': 'Keys pressed without Ctrl or Alt run commands when no text field has the focus.',
  'settings.graphics.choice': 'Graphics mode',
  'settings.graphics.automatic': 'Automatic',
  'settings.graphics.compatibility': 'Compatibility',
  'settings.graphics.safe': 'Safe',
  'settings.graphics.nextStart': 'A change applies at the next start.',
  'settings.graphics.running': 'Running in {mode} mode.',
  'settings.graphics.fellBack': 'The last start failed with the chosen graphics, so compatibility mode is in use.',
  'settings.graphics.set': 'Switches set: {switches}.',
  'graphics.notice': 'Osmira PDF started in graphics compatibility mode after a failed start.',
  'graphics.notice.open': 'Graphics settings',
  'dialog.close': 'Close',
  'dialog.cancel': 'Cancel',
  'dialog.ok': 'OK',
  'notice.dismiss': 'Dismiss',
  'toast.dismiss': 'Dismiss',
  'open.heading': 'Open a PDF',
  'open.drop': 'Drop a PDF anywhere in this window',
  'open.paste': 'or paste one with',
  'open.choose': 'Choose a file',
  'open.notPdf': "That isn't a PDF. Osmira PDF opens PDF files only.",
  'open.unreadable': "That file couldn't be read. It may have moved, or this browser may have lost access to it.",
  'open.failed': "{name} couldn't be opened: {reason}",
  'password.title': 'Enter the password',
  'password.description': '{name} is encrypted. Enter its password to show the pages.',
  'password.label': 'Password',
  'password.show': 'Show',
  'password.showLabel': 'Show password',
  'password.wrong': "That password didn't open the file. Passwords are case-sensitive; check Caps Lock and try again.",
  'password.help': "Osmira PDF uses it once to open the file on this device and doesn't save it.",
  'password.open': 'Open',
  'password.opening': 'Opening…',
  'viewer.pages': 'Pages',
  'viewer.goToPage': 'Page number',
  'find.label': 'Find in document',
  'find.previous': 'Previous match',
  'find.next': 'Next match',
  'find.matchCase': 'Match case',
  'find.wholeWords': 'Whole words',
  'find.close': 'Close find',
  'find.none': 'No matches',
  'find.pending': '…',
  'find.count': '{current} of {total}',
  'find.more': '{total}+',
  'find.searched': 'Searched all {pages} pages',
  'find.searching': 'Searching… {searched} of {pages} pages',
  'find.noText.one': '1 page has no text to search',
  'find.noText': '{pages} pages have no text to search',
  'page.label': 'Page',
  'page.total': '/ {total}',
  'page.totalLabelled': '({page} / {total})',
  'page.locked': '/ –',
  'page.missing': 'There is no page {value}. Enter a page from 1 to {total}.',
  'outline.label': 'Document outline',
  'reader.outline.failed': "Osmira PDF couldn't read this outline",
  'reader.outline.usePages': 'Use Pages to move through it.',
  'reader.outline.none': 'This file has no outline',
  'appearance.original': 'Original',
  'appearance.sepia': 'Sepia',
  'appearance.dark': 'Dark',
  'appearance.high-contrast': 'High contrast',
  'ranges.empty': 'Enter the pages to print, for example 1–5, 11.',
  'ranges.missing': "There's no page {page}. This file has {pages}.",
  'ranges.backwards': 'The range {range} runs backwards. Write it lowest page first.',
  'ranges.pages.one': '1 page',
  'ranges.pages': '{count} pages',
  'ranges.labelled': '{total} pages ({first}–{last})',
  'shell.rail.pages': 'Pages',
  'shell.rail.outline': 'Outline',
  'shell.rail.panels': 'Sidebar panels',
  'shell.rail.close': 'Close the sidebar',
  'shell.rail.resize': 'Resize the sidebar',
  'reader.sidebar': 'Sidebar',
  'reader.more': 'More',
  'phone.contents': 'Contents',
  'phone.contents.close': 'Close contents',
  'phone.more.close': 'Close more',
  'phone.sheet.resize': 'Resize sheet',
  'crash.title.main': 'Osmira PDF quit unexpectedly',
  'crash.title.restarted': 'Osmira PDF ran into a problem',
  'crash.restarted': "The document view restarted, and you're back where you were.",
  'crash.about': "An anonymous report says what went wrong in Osmira PDF. It never holds your files, their names or what's in them.",
  'crash.always': 'Always send reports after a crash',
  'crash.viewReport': 'View report',
  'crash.dontSend': "Don't send",
  'crash.send': 'Send report',
  'crash.back': 'Back',
  'crash.copy': 'Copy report',
  'crash.report': 'Crash report',
  'crash.leavesOut': 'What the report leaves out',
  'crash.noPaths': 'No file names or paths',
  'crash.noContent': 'No document content',
  'crash.noUpdateId': 'No anonymous update ID',
  'crash.server': "Sent to Osmira PDF's own server and deleted after 30 days.",
  'crash.reportId': 'The report ID is random, made for this report and kept only with it.',
  'crash.notice': 'The document view restarted after a problem. Send an anonymous report?',
  'crash.notice.webview': 'Osmira PDF ran into a problem in this window. Send an anonymous report?',
  'crash.notice.send': 'Send',
  'crash.chooseTabs': 'Choose which tabs to reopen. If one file seems to cause the problem, leave it closed.',
  'crash.tabs': 'Tabs to reopen',
  'crash.page': 'page {page}',
  'crash.frontTab': 'Open when Osmira PDF quit',
  'crash.sendThis': 'Send an anonymous crash report',
  'crash.alwaysNeedsSend': 'Available after you choose to send this report',
  'crash.startEmpty': 'Start without tabs',
  'crash.reopen.one': 'Reopen 1 tab',
  'crash.reopen.other': 'Reopen {count} tabs',
  'settings.privacy': 'Privacy',
  'settings.privacy.crashReports': 'Send crash reports',
  'settings.privacy.crashReports.help':
    "After a crash, send an anonymous report of what went wrong. It never holds your files, their names or what's in them. Off until you turn it on here or after a crash.",
  'settings.privacy.sample': 'Sample crash report',
  'settings.privacy.sample.show': 'See a sample report',
  'settings.privacy.sample.hide': 'Hide the sample report',
  'settings.privacy.summary.on': 'Sends crash reports',
  'settings.privacy.summary.off': 'Sends no crash reports',
  'commands.count.zero': 'No commands',
  'commands.count.one': 'One command',
  'commands.count.other': '{count} commands',
};

const table: ReadonlyMap<string, string> = new Map(Object.entries(texts));

export function fill(text: string, values: TextValues = {}): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

// The text of `key`, or the key itself when no text has it (a visible fault, never a blank).
export function textFor(key: string, values?: TextValues): string {
  return fill(table.get(key) ?? key, values);
}

export const lookupText = textFor;

export function hasText(key: string): boolean {
  return table.has(key);
}

// The count's own form first (".zero" for 0, ".one" for 1), then ".many", ".other", then
// the bare key; `{count}` is the count as a number of the locale.
export function plural(key: string, count: number, values: TextValues = {}): string {
  const forms = [count === 0 ? '.zero' : count === 1 ? '.one' : null, '.many', '.other', ''];
  const found = forms.find((form) => form !== null && table.has(key + form));
  return textFor(found === undefined ? key : key + found, { ...values, count: formatNumber(count) });
}

export function formatList(items: readonly string[], type: 'conjunction' | 'disjunction' = 'conjunction'): string {
  return new Intl.ListFormat(kLocale, { style: 'long', type }).format(items);
}

export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(kLocale, options).format(value);
}

export function formatDate(value: Date | number, options: Intl.DateTimeFormatOptions = { dateStyle: 'medium' }): string {
  return new Intl.DateTimeFormat(kLocale, options).format(value);
}
