import { describe, expect, it } from 'vitest';
import { instanceBytes, wireSaveOptions } from './options';

describe('save options', () => {
  it.each([
    [' uuid:0123-4567-89ab-cdef-0123-4567-89AB-CDEF ', [1, 35, 69, 103, 137, 171, 205, 239, 1, 35, 69, 103, 137, 171, 205, 239]],
    ['0123456789abcdef0123456789abcde', null],
    ['0123456789abcdef0123456789abcdeg', null],
    ['', null],
  ])('reads the instance id %j', (id, bytes) => {
    expect(instanceBytes(id)).toEqual(bytes);
  });

  it('sends the mode as a rewrite asked for, and leaves out an id that is none', () => {
    expect(wireSaveOptions({ mode: 'fullRewrite', metadataDate: '2026-12-29T02:00:00Z', instanceId: 'nope' })).toEqual({
      rewrite: true,
      invalidateSignatures: false,
      metadataDate: '2026-12-29T02:00:00Z',
    });
    expect(wireSaveOptions({ mode: 'auto', invalidateSignatures: true })).toEqual({ rewrite: false, invalidateSignatures: true });
  });
});
