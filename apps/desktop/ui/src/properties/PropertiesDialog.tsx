// "Document properties": the read view of a file that may only be read, or the
// Description and File tabs of one that may be edited, applied as one step.
import { useMemo, useState } from 'react';
import { Tab, TabList, TabPanel, Tabs } from '../widgets/aria';
import { Modal } from '../frame/dialogs';
import { Button, Notice, ProgressBar } from '../widgets';
import type { EditOperation } from '../edits/session';
import type { PropertiesAnswer } from './answer';
import { DescriptionTab } from './DescriptionTab';
import { formOf, operationsOf, patchOf, removedKeys, splitKeywords, type InfoForm } from './description';
import { ReadViewPanel } from './ReadViewPanel';
import { readView, type PageExtent } from './readView';
import { propText } from './texts';
import { xmpOperations, type XmpEdit } from './xmp/edits';
import { XmpTab } from './xmp/XmpTab';

export type PropertiesState =
  | { phase: 'closed' }
  | { phase: 'reading' }
  | { phase: 'failed' }
  | { phase: 'ready'; answer: PropertiesAnswer; pages: readonly PageExtent[]; editable: boolean };

export interface PropertiesDialogProps {
  state: PropertiesState;
  onClose(): void;
  // Applies the operations as one step; answers the failure's text, or none.
  onApply(ops: readonly EditOperation[]): Promise<string | null>;
  copy(text: string): void;
}

// The form with the keyword still being typed taken in, as Apply sees it.
function withEntry(form: InfoForm, entry: string): InfoForm {
  const typed = splitKeywords(entry).filter((keyword) => !form.keywords.includes(keyword));
  return typed.length > 0 ? { ...form, keywords: [...form.keywords, ...typed] } : form;
}

function Editor({ answer, pages, onClose, onApply, copy }: { answer: PropertiesAnswer; pages: readonly PageExtent[] } & Omit<PropertiesDialogProps, 'state'>) {
  const initial = useMemo(() => formOf(answer.metadata), [answer]);
  const [form, setForm] = useState(initial);
  const [entry, setEntry] = useState('');
  const [tab, setTab] = useState<'description' | 'xmp' | 'file'>('description');
  const [xmp, setXmp] = useState<{ edits: readonly XmpEdit[]; invalid: boolean }>({ edits: [], invalid: false });
  const [applying, setApplying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const { metadata } = answer;
  const effective = withEntry(form, entry);
  const removed = removedKeys(effective, metadata);
  const ops = operationsOf(xmpOperations(xmp.edits), patchOf(effective, initial, metadata), removed, metadata.packet === 'malformed');
  const apply = async () => {
    setApplying(true);
    setFailure(null);
    const failed = await onApply(ops);
    setApplying(false);
    if (failed === null) onClose();
    else setFailure(failed);
  };
  const file = useMemo(() => readView(answer, pages, { description: false }), [answer, pages]);
  return (
    <Modal
      isOpen
      size="wide"
      title={propText('title')}
      onOpenChange={(open) => !open && onClose()}
      actions={
        <>
          <Button onPress={onClose}>{propText('close')}</Button>
          <Button variant="primary" isDisabled={ops.length === 0 || xmp.invalid || applying} onPress={() => void apply()}>
            {propText(applying ? 'applying' : 'apply')}
          </Button>
        </>
      }
    >
      {failure && <Notice tone="danger">{failure}</Notice>}
      <Tabs className="osmira-properties-tabs" selectedKey={tab} onSelectionChange={(key) => setTab(String(key) as typeof tab)}>
        <TabList className="osmira-properties-tablist" aria-label={propText('title')}>
          <Tab id="description" className="osmira-properties-tab">
            {propText('tab.description')}
          </Tab>
          <Tab id="xmp" className="osmira-properties-tab">
            {propText('tab.xmp')}
          </Tab>
          <Tab id="file" className="osmira-properties-tab">
            {propText('tab.file')}
          </Tab>
        </TabList>
        <TabPanel id="description">
          <DescriptionTab form={form} metadata={metadata} onChange={setForm} entry={entry} onEntry={setEntry} removing={removed.length > 0} />
        </TabPanel>
        {/* Kept mounted: what is typed there stays while another tab shows. */}
        <TabPanel id="xmp" shouldForceMount>
          <XmpTab
            xml={answer.xmp.xml}
            status={answer.xmp.status}
            pdfa={metadata.pdfa}
            edits={xmp.edits}
            onEdits={(edits, invalid) => setXmp({ edits, invalid })}
            onDescription={() => setTab('description')}
          />
        </TabPanel>
        <TabPanel id="file">
          <ReadViewPanel view={file} copy={copy} />
        </TabPanel>
      </Tabs>
    </Modal>
  );
}

export function PropertiesDialog({ state, onClose, onApply, copy }: PropertiesDialogProps) {
  if (state.phase === 'closed') return null;
  if (state.phase === 'ready' && state.editable) {
    return <Editor answer={state.answer} pages={state.pages} onClose={onClose} onApply={onApply} copy={copy} />;
  }
  return (
    <Modal isOpen size="wide" title={propText('title')} onOpenChange={(open) => !open && onClose()} actions={<Button onPress={onClose}>{propText('close')}</Button>}>
      {state.phase === 'reading' && <ProgressBar label={propText('reading')} />}
      {state.phase === 'failed' && <Notice tone="danger">{propText('readFailed')}</Notice>}
      {state.phase === 'ready' && <ReadViewPanel view={readView(state.answer, state.pages)} copy={copy} />}
    </Modal>
  );
}
