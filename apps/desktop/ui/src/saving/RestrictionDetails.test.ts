import { describe, expect, it } from 'vitest';
import { restrictionDetails } from './RestrictionDetails';

describe('restriction details', () => {
  it('lists each distinct restriction once, with what it allows and the version it was signed in', () => {
    expect(
      restrictionDetails([
        { restriction: 'docMdp', permission: 1 },
        { restriction: 'docMdp' },
        { restriction: 'signedWidget', signature: { revision: 2 } },
        { restriction: 'signedBytes', signature: { revision: 2 } },
        { restriction: 'certifyNotFirst' },
        { restriction: 'somethingNew' },
      ]),
    ).toEqual([
      { title: 'Certification', allows: 'Allows no changes to the file.' },
      { title: 'Certification', allows: 'Allows form filling and signing only.' },
      { title: 'Signature', allows: 'Covers what the signer saw on the page. Changing the page breaks it. Signed in version 2 of the file.' },
      { title: 'Already signed', allows: 'A certification must be the first signature, and this file has one already.' },
    ]);
  });
});
