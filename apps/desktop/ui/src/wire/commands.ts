// Made by apps/desktop/src/commands/wire.mjs from commands.def and wire_shapes.def;
// edit those and run it again. The build and the unit tests refuse a stale copy.
import type { Shape, RecordShape } from './shape';

export interface ChosenFolder {
  id: number;
  name: string;
}

export interface CommandState {
  id: string;
  enabled: boolean;
  checked?: unknown;
}

export interface DocumentNotice {
  doc: number;
}

export interface DownloadEnded {
  suggested: string;
  outcome: 'saved' | 'cancelled' | 'failed';
  name?: string;
  reason?: string;
}

export interface DraggedFiles {
  pdfs: number;
  others: number;
}

export interface GraphicsStatus {
  applies: boolean;
  running: 'compatibility' | 'safe' | 'automatic';
  set: string[];
  fellBack: boolean;
}

export interface LocateDifferent {
  kind: 'different';
  name: string;
}

export interface LocateOpened {
  kind: 'opened';
  document: OpenedDocument;
}

export interface OpenedDocument {
  doc: number;
  name: string;
  size: number;
  pageCount: number;
  encrypted: boolean;
  needsPassword: boolean;
  repaired: boolean;
  pages: PageSize[];
}

export interface PageSize {
  id: string;
  width: number | null;
  height: number | null;
  rotate: number;
}

export interface PartFile {
  name: string;
  pages: string[];
  replace: boolean;
}

export interface PrintProgress {
  done: number;
  total: number;
}

export interface ReloadedDocument {
  previous: number;
  document: OpenedDocument;
}

export interface SeveralQuestion {
  request: number;
  names: string[];
}

export interface WindowListEntry {
  label: string;
  title: string;
}

export interface Commands {
  add_source: { args: { doc: number; source: number }; answer: unknown };
  answer_several: { args: { request: number; answer: 'merge' | 'each' | 'cancel'; suggested?: string | null }; answer: boolean };
  app_info: { args: Record<never, never>; answer: unknown };
  attachment_checksum: { args: { doc: number; id: string }; answer: string };
  attachment_limit: { args: { doc: number }; answer: string };
  attachments: { args: { doc: number }; answer: string };
  cancel_print: { args: Record<never, never>; answer: null };
  cancel_quit: { args: Record<never, never>; answer: unknown };
  cancel_tiles: { args: { tickets: number[] }; answer: null };
  choose_folder: { args: Record<never, never>; answer: ChosenFolder | null };
  close_document: { args: { doc: number }; answer: null };
  close_window: { args: Record<never, never>; answer: unknown };
  crash_answer: { args: { id: string; send: boolean; always: boolean }; answer: null };
  crash_question: { args: Record<never, never>; answer: unknown };
  crash_sample: { args: Record<never, never>; answer: string };
  crash_set_enabled: { args: { enabled: boolean }; answer: unknown };
  crash_settings: { args: Record<never, never>; answer: unknown };
  document_properties: { args: { doc: number }; answer: string };
  edit_document: { args: { doc: number; request: unknown }; answer: unknown };
  folder_existing: { args: { folder: number; names: string[] }; answer: string[] };
  folder_write: { args: { folder: number; name: string; bytes: Uint8Array }; answer: null };
  graphics_status: { args: Record<never, never>; answer: GraphicsStatus };
  graphics_take_notice: { args: Record<never, never>; answer: boolean };
  initial_view: { args: { doc: number }; answer: string };
  label_ranges: { args: { doc: number }; answer: string };
  menu_state: { args: { state: CommandState[] }; answer: null };
  merge_into_new_file: { args: { doc: number; title: string; suggested: string; files: unknown[]; outline: unknown; fields: unknown }; answer: unknown };
  move_tab: { args: { doc: number; to: unknown; view: unknown }; answer: unknown };
  named_destination: { args: { doc: number; name: string }; answer: string };
  named_destinations: { args: { doc: number }; answer: string };
  network_activity: { args: Record<never, never>; answer: unknown };
  new_window: { args: Record<never, never>; answer: unknown };
  open_dialog: { args: Record<never, never>; answer: OpenedDocument | null };
  open_licences: { args: Record<never, never>; answer: unknown };
  outline: { args: { doc: number }; answer: string };
  page_boxes: { args: { doc: number; index: number }; answer: string };
  page_info: { args: { doc: number }; answer: unknown };
  page_links: { args: { doc: number; index: number }; answer: string };
  page_text: { args: { doc: number; index: number }; answer: string };
  pick_attachments: { args: { doc: number }; answer: unknown };
  pick_source: { args: Record<never, never>; answer: unknown };
  pick_sources: { args: Record<never, never>; answer: unknown };
  plan_save: { args: { doc: number; options: unknown }; answer: unknown };
  preferences: { args: Record<never, never>; answer: unknown };
  print_document: { args: { doc: number; currentPage?: number | null }; answer: string };
  quit: { args: { discard?: boolean | null }; answer: unknown };
  recent_clear: { args: Record<never, never>; answer: null };
  recent_list: { args: Record<never, never>; answer: unknown };
  recent_open: { args: { id: string }; answer: OpenedDocument | null };
  recent_remove: { args: { id: string }; answer: null };
  reload_document: { args: { doc: number }; answer: unknown };
  report_ui_error: { args: { name: string; stack: string; rejection: boolean }; answer: null };
  restart_app: { args: Record<never, never>; answer: unknown };
  reveal_in_folder: { args: { folder: number; name: string }; answer: null };
  save_attachment: { args: { doc: number; id: string; suggested: string }; answer: unknown };
  save_copy: { args: { doc: number }; answer: unknown };
  save_copy_with: { args: { doc: number; log: string; options: unknown }; answer: unknown };
  save_document: { args: { doc: number; options: unknown; overwrite?: boolean | null }; answer: unknown };
  save_document_as: { args: { doc: number; options: unknown }; answer: unknown };
  save_part: { args: { doc: number; suggested: string; pages: string[] }; answer: unknown };
  session_locate: { args: { token: string }; answer: LocateOpened | LocateDifferent | null };
  session_locate_answer: { args: { token: string; open: boolean }; answer: OpenedDocument | null };
  session_open: { args: { token: string }; answer: unknown };
  session_recovery: { args: Record<never, never>; answer: unknown };
  session_reopen: { args: { chosen: string[] }; answer: null };
  session_tabs: { args: { tabs: unknown[]; active?: number | null }; answer: null };
  set_preferences: { args: { value: unknown }; answer: null };
  set_unsaved: { args: { unsaved: boolean; docs?: number[] | null }; answer: null };
  set_window_title: { args: { name?: string | null }; answer: null };
  system_motion: { args: Record<never, never>; answer: boolean | null };
  tab_drag_cancel: { args: { doc: number }; answer: unknown };
  tab_drag_end: { args: { doc: number; view: unknown; outside: boolean }; answer: unknown };
  tab_drag_start: { args: { doc: number }; answer: unknown };
  take_pending_opens: { args: Record<never, never>; answer: unknown };
  take_pending_tabs: { args: Record<never, never>; answer: unknown };
  take_session_tabs: { args: Record<never, never>; answer: unknown };
  unlock_document: { args: { doc: number; password: string }; answer: unknown };
  update_check_now: { args: Record<never, never>; answer: unknown };
  update_open_link: { args: { link: 'privacy' | 'whats-new' }; answer: unknown };
  update_reset_install_id: { args: Record<never, never>; answer: unknown };
  update_restart_to_install: { args: Record<never, never>; answer: unknown };
  update_set_channel: { args: { channel: 'stable' | 'beta' | 'nightly' }; answer: unknown };
  update_set_enabled: { args: { enabled: boolean }; answer: unknown };
  update_status: { args: Record<never, never>; answer: unknown };
  window_list: { args: Record<never, never>; answer: unknown };
  would_violate: { args: { doc: number; log: string }; answer: string };
  write_parts: { args: { doc: number; folder: number; parts: PartFile[] }; answer: string[] };
  xmp_packet: { args: { doc: number }; answer: string };
}

export interface Events {
  'crash://ask': unknown;
  'crash://settings': unknown;
  'document://conflict': DocumentNotice;
  'document://missing': DocumentNotice;
  'document://reloaded': ReloadedDocument;
  'document://unreadable': DocumentNotice;
  'download://ended': DownloadEnded;
  'engine://failed': unknown;
  'engine://restarted': unknown;
  'menu://command': unknown;
  'network://changed': unknown;
  'open://document': unknown;
  'open://drag-enter': unknown;
  'open://drag-leave': unknown;
  'open://refused': unknown;
  'open://several': unknown;
  'preferences://changed': unknown;
  'print://progress': PrintProgress;
  'session://reopen': unknown;
  'tab://activate': unknown;
  'tab://arrived': unknown;
  'tab://drag-over': unknown;
  'update://status': unknown;
  'window://confirm-close': unknown;
  'window://confirm-quit': unknown;
  'windows://changed': unknown;
}

export const kRecords: { readonly [name: string]: RecordShape } = {
  ChosenFolder: [
    ['id', 'u32', 'required'],
    ['name', 'string', 'required'],
  ],
  CommandState: [
    ['id', 'string', 'required'],
    ['enabled', 'bool', 'required'],
    ['checked', 'json', 'optional'],
  ],
  DocumentNotice: [
    ['doc', 'u64', 'required'],
  ],
  DownloadEnded: [
    ['suggested', 'string', 'required'],
    ['outcome', { choice: ['saved', 'cancelled', 'failed'] }, 'required'],
    ['name', 'string', 'optional'],
    ['reason', 'string', 'optional'],
  ],
  DraggedFiles: [
    ['pdfs', 'u64', 'required'],
    ['others', 'u64', 'required'],
  ],
  GraphicsStatus: [
    ['applies', 'bool', 'required'],
    ['running', { choice: ['compatibility', 'safe', 'automatic'] }, 'required'],
    ['set', { list: 'string' }, 'required'],
    ['fellBack', 'bool', 'required'],
  ],
  LocateDifferent: [
    ['kind', { choice: ['different'] }, 'required'],
    ['name', 'string', 'required'],
  ],
  LocateOpened: [
    ['kind', { choice: ['opened'] }, 'required'],
    ['document', { record: 'OpenedDocument' }, 'required'],
  ],
  OpenedDocument: [
    ['doc', 'u64', 'required'],
    ['name', 'string', 'required'],
    ['size', 'u64', 'defaulted', 0],
    ['pageCount', 'u32', 'required'],
    ['encrypted', 'bool', 'defaulted', false],
    ['needsPassword', 'bool', 'defaulted', false],
    ['repaired', 'bool', 'defaulted', false],
    ['pages', { list: { record: 'PageSize' } }, 'defaulted', []],
  ],
  PageSize: [
    ['id', 'string', 'required'],
    ['width', { union: ['number', 'null'] }, 'required'],
    ['height', { union: ['number', 'null'] }, 'required'],
    ['rotate', 'u32', 'required'],
  ],
  PartFile: [
    ['name', 'string', 'required'],
    ['pages', { list: 'string' }, 'required'],
    ['replace', 'bool', 'required'],
  ],
  PrintProgress: [
    ['done', 'u64', 'required'],
    ['total', 'u64', 'required'],
  ],
  ReloadedDocument: [
    ['previous', 'u64', 'required'],
    ['document', { record: 'OpenedDocument' }, 'required'],
  ],
  SeveralQuestion: [
    ['request', 'u32', 'required'],
    ['names', { list: 'string' }, 'required'],
  ],
  WindowListEntry: [
    ['label', 'string', 'required'],
    ['title', 'string', 'required'],
  ],
};

// What each answer is read as.
export const kAnswers: { readonly [K in keyof Commands]: Shape } = {
  add_source: 'json',
  answer_several: 'bool',
  app_info: 'json',
  attachment_checksum: 'text',
  attachment_limit: 'text',
  attachments: 'text',
  cancel_print: 'null',
  cancel_quit: 'json',
  cancel_tiles: 'null',
  choose_folder: { union: [{ record: 'ChosenFolder' }, 'null'] },
  close_document: 'null',
  close_window: 'json',
  crash_answer: 'null',
  crash_question: 'json',
  crash_sample: 'string',
  crash_set_enabled: 'json',
  crash_settings: 'json',
  document_properties: 'text',
  edit_document: 'json',
  folder_existing: { list: 'string' },
  folder_write: 'null',
  graphics_status: { record: 'GraphicsStatus' },
  graphics_take_notice: 'bool',
  initial_view: 'text',
  label_ranges: 'text',
  menu_state: 'null',
  merge_into_new_file: 'json',
  move_tab: 'json',
  named_destination: 'text',
  named_destinations: 'text',
  network_activity: 'json',
  new_window: 'json',
  open_dialog: { union: [{ record: 'OpenedDocument' }, 'null'] },
  open_licences: 'json',
  outline: 'text',
  page_boxes: 'text',
  page_info: 'json',
  page_links: 'text',
  page_text: 'text',
  pick_attachments: 'json',
  pick_source: 'json',
  pick_sources: 'json',
  plan_save: 'json',
  preferences: 'json',
  print_document: 'string',
  quit: 'json',
  recent_clear: 'null',
  recent_list: 'json',
  recent_open: { union: [{ record: 'OpenedDocument' }, 'null'] },
  recent_remove: 'null',
  reload_document: 'json',
  report_ui_error: 'null',
  restart_app: 'json',
  reveal_in_folder: 'null',
  save_attachment: 'json',
  save_copy: 'json',
  save_copy_with: 'json',
  save_document: 'json',
  save_document_as: 'json',
  save_part: 'json',
  session_locate: { union: [{ record: 'LocateOpened' }, { record: 'LocateDifferent' }, 'null'] },
  session_locate_answer: { union: [{ record: 'OpenedDocument' }, 'null'] },
  session_open: 'json',
  session_recovery: 'json',
  session_reopen: 'null',
  session_tabs: 'null',
  set_preferences: 'null',
  set_unsaved: 'null',
  set_window_title: 'null',
  system_motion: { union: ['bool', 'null'] },
  tab_drag_cancel: 'json',
  tab_drag_end: 'json',
  tab_drag_start: 'json',
  take_pending_opens: 'json',
  take_pending_tabs: 'json',
  take_session_tabs: 'json',
  unlock_document: 'json',
  update_check_now: 'json',
  update_open_link: 'json',
  update_reset_install_id: 'json',
  update_restart_to_install: 'json',
  update_set_channel: 'json',
  update_set_enabled: 'json',
  update_status: 'json',
  window_list: 'json',
  would_violate: 'text',
  write_parts: { list: 'string' },
  xmp_packet: 'text',
};

export const kEvents: { readonly [E in keyof Events]: Shape } = {
  'crash://ask': 'json',
  'crash://settings': 'json',
  'document://conflict': { record: 'DocumentNotice' },
  'document://missing': { record: 'DocumentNotice' },
  'document://reloaded': { record: 'ReloadedDocument' },
  'document://unreadable': { record: 'DocumentNotice' },
  'download://ended': { record: 'DownloadEnded' },
  'engine://failed': 'json',
  'engine://restarted': 'json',
  'menu://command': 'json',
  'network://changed': 'json',
  'open://document': 'json',
  'open://drag-enter': 'json',
  'open://drag-leave': 'json',
  'open://refused': 'json',
  'open://several': 'json',
  'preferences://changed': 'json',
  'print://progress': { record: 'PrintProgress' },
  'session://reopen': 'json',
  'tab://activate': 'json',
  'tab://arrived': 'json',
  'tab://drag-over': 'json',
  'update://status': 'json',
  'window://confirm-close': 'json',
  'window://confirm-quit': 'json',
  'windows://changed': 'json',
};

// The commands whose argument travels as raw bytes, and its key.
export const kBytesArgs: { readonly [K in keyof Commands]?: string } = {
  folder_write: 'bytes',
};

export const kLimits = {
  maxTileScale: 64,
  maxTileSide: 16_384,
  maxTilePixels: 16_777_216,
  maxWebpSide: 16_383,
} as const;
