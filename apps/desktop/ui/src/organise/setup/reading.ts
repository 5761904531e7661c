// What a page setup dialog reads of the document as it opens: a failure, or an answer
// that cannot be read, closes it with the read-failure text.
import { useEffect } from 'react';
import { textFor } from '../../frame/texts';
import type { OrganiseController } from '../controller';

export function useSetupRead<T>(controller: OrganiseController, read: () => Promise<unknown>, parse: (answer: unknown) => T | null, take: (value: T) => void): void {
  useEffect(() => {
    let live = true;
    const failed = () => {
      if (!live) return;
      controller.open(null);
      controller.say(textFor('organise.setup.unreadable'));
    };
    read().then((answer) => {
      if (!live) return;
      const value = parse(answer);
      if (value === null) failed();
      else take(value);
    }, failed);
    return () => {
      live = false;
    };
    // Read once, as the dialog opens.
  }, [controller]);
}
