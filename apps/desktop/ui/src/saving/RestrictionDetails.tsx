// What a file's signatures allow, as the tools show it beside a change the signatures
// would not survive: each distinct restriction once, with what it allows.
import { Dialog, DialogTrigger, Heading, Popover } from '../widgets/aria';
import { textFor } from '../frame/texts';
import { Button } from '../widgets';

// A finding of the engine's `would_violate` answer, as much of it as is shown.
export interface Violation {
  readonly restriction: string;
  readonly permission?: number;
  readonly signature?: { readonly revision?: number };
}

export interface RestrictionDetail {
  readonly title: string;
  readonly allows: string;
}

const kCertification: Readonly<Record<number, string>> = {
  1: 'save.restriction.docMdp.1',
  3: 'save.restriction.docMdp.3',
};

function detailOf({ restriction, permission, signature }: Violation): RestrictionDetail | null {
  let title: string;
  let allows: string;
  if (restriction === 'docMdp') {
    title = textFor('save.restriction.certification');
    allows = textFor(kCertification[permission ?? 2] ?? 'save.restriction.docMdp.2');
  } else if (restriction === 'usageRights') {
    title = textFor('save.restriction.usageRights');
    allows = textFor('save.restriction.usageRights.allows');
  } else if (restriction === 'fieldMdp' || restriction === 'signedBytes' || restriction === 'signedWidget') {
    title = textFor('save.restriction.signature');
    allows = textFor('save.restriction.signature.allows');
  } else if (restriction === 'certifyNotFirst') {
    title = textFor('save.restriction.certifyNotFirst');
    allows = textFor('save.restriction.certifyNotFirst.allows');
  } else return null;
  const revision = signature?.revision;
  if (typeof revision === 'number') allows = `${allows} ${textFor('save.restriction.revision', { revision })}`;
  return { title, allows };
}

export function restrictionDetails(violations: readonly Violation[]): RestrictionDetail[] {
  const found: RestrictionDetail[] = [];
  for (const violation of violations) {
    const detail = detailOf(violation);
    if (detail && !found.some((known) => known.title === detail.title && known.allows === detail.allows)) found.push(detail);
  }
  return found;
}

export function RestrictionDetails({ violations }: { violations: readonly Violation[] }) {
  const details = restrictionDetails(violations);
  if (details.length === 0) return null;
  return (
    <DialogTrigger>
      <Button variant="link">{textFor('save.restriction.details')}</Button>
      <Popover className="paper-popover">
        <Dialog className="osmira-restrictions">
          <Heading slot="title">{textFor('save.restriction.heading')}</Heading>
          <dl>
            {details.map(({ title, allows }) => (
              <div key={`${title} ${allows}`}>
                <dt>{title}</dt>
                <dd>{allows}</dd>
              </div>
            ))}
          </dl>
        </Dialog>
      </Popover>
    </DialogTrigger>
  );
}
