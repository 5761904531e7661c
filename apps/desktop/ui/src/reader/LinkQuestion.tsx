// The question a link to an address asks before the system's browser opens it: the
// address in full, so that a reader sees where a link goes before going there.
import { useSyncExternalStore } from 'react';
import { Modal } from '../frame/dialogs';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';
import type { Store } from '../state/store';

export function LinkQuestion({ asked, open }: { asked: Store<string | null>; open(uri: string): void }) {
  const uri = useSyncExternalStore(asked.subscribe, asked.get);
  if (uri === null) return null;
  const cancel = () => asked.set(null);
  return (
    <Modal
      isOpen
      role="alertdialog"
      onOpenChange={(shown) => !shown && cancel()}
      title={textFor('link.open.title')}
      description={textFor('link.open.body')}
      actions={
        <>
          <Button onPress={cancel}>{textFor('link.open.cancel')}</Button>
          <Button
            variant="primary"
            onPress={() => {
              asked.set(null);
              open(uri);
            }}
          >
            {textFor('link.open.confirm')}
          </Button>
        </>
      }
    >
      <p className="osmira-link-address">{uri}</p>
    </Modal>
  );
}
