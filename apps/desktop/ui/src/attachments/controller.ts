// The attachments tab's state and what it does: the list and the limit read together
// (an overtaken answer dropped, a failure keeping what was shown), the selected file's
// checksum, saving to disk with a question for programs, and the changes organise mode
// applies, each one step of the history.
import type { EditOperation } from '../edits/session';
import type { ToastHandle, ToastOptions } from '../frame/toasts';
import { store, type Readable } from '../state/store';
import { toEngineError } from '../wire/errors';
import { displayName, isProgram, mimeFor, pdfDateUtc, readAttachments, readLimit, shortSize, type Attachment, type Relationship } from './model';
import { attText } from './texts';

export type Checksum = 'checking' | 'matches' | 'mismatch' | 'absent';

export interface AttachmentsState {
  readonly attachments: readonly Attachment[];
  // Bytes; none until it is read.
  readonly limit: number | null;
  readonly loaded: boolean;
  readonly failed: boolean;
  readonly selected: string | null;
  // The selected file's; none while it is not asked or when asking failed.
  readonly checksum: Checksum | null;
  // The program waiting for the user's word before it is saved.
  readonly asking: string | null;
}

export interface AttachmentsParts {
  attachments(): Promise<unknown>;
  attachmentLimit(): Promise<unknown>;
  attachmentChecksum(id: string): Promise<unknown>;
  pickAttachments(): Promise<unknown>;
  saveAttachment(id: string, suggested: string): Promise<string>;
  // Answers whether the step was applied; a failure is the edits' own to tell.
  apply(ops: readonly EditOperation[], label: string): Promise<boolean>;
  undo(): Promise<unknown>;
  toast(options: ToastOptions): ToastHandle;
}

interface Picked {
  readonly name: string;
  readonly blob: string | null;
  readonly limit: number;
  readonly modifiedMs: number | null;
}

function readPicked(answer: unknown): Picked[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((value: unknown) => {
    if (typeof value !== 'object' || value === null) return [];
    const { name, blob, limit, modifiedMs } = value as Record<string, unknown>;
    if (typeof name !== 'string') return [];
    return [
      {
        name,
        blob: typeof blob === 'string' && blob !== '' ? blob : null,
        limit: typeof limit === 'number' ? limit : 0,
        modifiedMs: typeof modifiedMs === 'number' ? modifiedMs : null,
      },
    ];
  });
}

const kInitial: AttachmentsState = Object.freeze({ attachments: [], limit: null, loaded: false, failed: false, selected: null, checksum: null, asking: null });

export const withinLimit = (attachment: Attachment, limit: number | null) => limit !== null && (attachment.size === null || attachment.size <= limit);

export class AttachmentsController implements Readable<AttachmentsState> {
  private readonly state = store<AttachmentsState>(kInitial);
  private asked = 0;
  private applied = 0;
  private checked = 0;
  private watchers = 0;

  constructor(private readonly parts: AttachmentsParts) {}

  get = () => this.state.get();
  subscribe = (changed: () => void) => this.state.subscribe(changed);

  selectedFile(): Attachment | null {
    const { attachments, selected } = this.state.get();
    return attachments.find((attachment) => attachment.id === selected) ?? null;
  }

  // Another document is shown: nothing of the last one stays.
  reset(): void {
    this.asked++;
    this.applied = this.asked;
    this.checked++;
    this.state.set(kInitial);
  }

  // Listing a document's attachments walks the annotations of every page, and the
  // engine runs it before the tiles of the page on screen: the list is read only while
  // the tab shows, so opening a document is not held up for a list nobody looks at.
  documentShown(): void {
    this.reset();
    if (this.watchers > 0) void this.refresh();
  }

  // An edit may have changed the list: read again now, or when the tab next shows.
  edited(): void {
    if (this.watchers > 0) void this.refresh();
    else if (this.state.get().loaded) this.update({ loaded: false });
  }

  // The tab shows from now until the answer is called; the list is read if it is not.
  watch(): () => void {
    this.watchers++;
    if (!this.state.get().loaded) void this.refresh();
    let watching = true;
    return () => {
      if (watching) this.watchers--;
      watching = false;
    };
  }

  async refresh(): Promise<void> {
    const asking = ++this.asked;
    let attachments: Attachment[];
    let limit: number;
    try {
      const [list, max] = await Promise.all([this.parts.attachments(), this.parts.attachmentLimit()]);
      attachments = readAttachments(list);
      limit = readLimit(max);
    } catch {
      if (asking > this.applied) this.update({ failed: true });
      return;
    }
    if (asking < this.applied) return;
    this.applied = asking;
    const { selected } = this.state.get();
    const still = attachments.some((attachment) => attachment.id === selected) ? selected : (attachments[0]?.id ?? null);
    this.update({ attachments, limit, loaded: true, failed: false });
    this.select(still, true);
  }

  select(id: string | null, again = false): void {
    if (id === this.state.get().selected && !again) return;
    const token = ++this.checked;
    this.update({ selected: id, checksum: null });
    const file = this.selectedFile();
    if (!file || !file.embedded || !withinLimit(file, this.state.get().limit)) return;
    if (!file.hasChecksum) {
      this.update({ checksum: 'absent' });
      return;
    }
    this.update({ checksum: 'checking' });
    this.parts.attachmentChecksum(file.id).then(
      (answer) => {
        if (token !== this.checked) return;
        const known = answer === 'matches' || answer === 'mismatch' || answer === 'absent';
        this.update({ checksum: known ? answer : null });
      },
      () => token === this.checked && this.update({ checksum: null }),
    );
  }

  // Moves the selection by rows, kept within the list.
  step(by: number | 'first' | 'last'): void {
    const { attachments, selected } = this.state.get();
    if (attachments.length === 0) return;
    const at = attachments.findIndex((attachment) => attachment.id === selected);
    const to = by === 'first' ? 0 : by === 'last' ? attachments.length - 1 : Math.max(0, Math.min(attachments.length - 1, (at < 0 ? 0 : at) + by));
    this.select(attachments[to]!.id);
  }

  save(id: string): Promise<void> {
    const file = this.state.get().attachments.find((attachment) => attachment.id === id);
    if (!file || !file.embedded || !withinLimit(file, this.state.get().limit)) return Promise.resolve();
    if (isProgram(displayName(file), file.mime)) {
      this.update({ asking: id });
      return Promise.resolve();
    }
    return this.write(file);
  }

  answer(yes: boolean): Promise<void> {
    const id = this.state.get().asking;
    this.update({ asking: null });
    const file = this.state.get().attachments.find((attachment) => attachment.id === id);
    return yes && file ? this.write(file) : Promise.resolve();
  }

  private async write(file: Attachment): Promise<void> {
    try {
      const saved = await this.parts.saveAttachment(file.id, displayName(file));
      if (saved !== 'none') this.parts.toast({ message: attText('saved', { name: saved }) });
    } catch (error) {
      this.parts.toast({ message: toEngineError(error).message });
    }
  }

  // Each picked file in order, one step each; one too large is told and left out.
  async add(): Promise<void> {
    let picked: Picked[];
    try {
      picked = readPicked(await this.parts.pickAttachments());
    } catch (error) {
      this.parts.toast({ message: toEngineError(error).message });
      return;
    }
    for (const file of picked) {
      if (file.blob === null) {
        this.parts.toast({ message: attText('addTooLarge', { name: file.name, limit: shortSize(file.limit) }) });
        continue;
      }
      const modified = pdfDateUtc(file.modifiedMs);
      const op: EditOperation = {
        op: 'attachFile',
        args: {
          name: file.name,
          file: file.blob,
          mime: mimeFor(file.name),
          ...(modified === null ? {} : { modified }),
          attachTo: 'document',
          relationship: 'unspecified',
        },
      };
      await this.parts.apply([op], attText('step.attach', { name: file.name }));
    }
  }

  // Leaving the field: a changed text is applied, a blank one takes the description out.
  describe(id: string, text: string): Promise<boolean> {
    const file = this.state.get().attachments.find((attachment) => attachment.id === id);
    if (!file) return Promise.resolve(false);
    const description = text.trim() === '' ? null : text;
    if (description === (file.description === null || file.description.trim() === '' ? null : file.description)) return Promise.resolve(false);
    return this.change(file, { description });
  }

  relate(id: string, relationship: Relationship): Promise<boolean> {
    const file = this.state.get().attachments.find((attachment) => attachment.id === id);
    if (!file || file.relationship === relationship) return Promise.resolve(false);
    return this.change(file, { relationship });
  }

  private change(file: Attachment, fields: { description?: string | null; relationship?: Relationship }): Promise<boolean> {
    return this.parts.apply([{ op: 'updateAttachment', args: { attachment: file.id, ...fields } }], attText('step.change', { name: displayName(file) }));
  }

  async delete(id: string): Promise<void> {
    const file = this.state.get().attachments.find((attachment) => attachment.id === id);
    if (!file) return;
    const applied = await this.parts.apply([{ op: 'deleteAttachment', args: { attachment: id } }], attText('step.delete', { name: displayName(file) }));
    if (!applied) return;
    this.parts.toast({ message: attText('deleted'), action: { label: attText('undo'), onPress: () => void this.parts.undo() } });
  }

  private update(change: Partial<AttachmentsState>): void {
    this.state.set({ ...this.state.get(), ...change });
  }
}
