// What the merge dialog says before it runs: the standards only some of the documents
// claim, and its button.
import { docText } from './texts';

// The claims not every document makes, sorted; none when they all claim the same.
export function unsharedClaims(claims: readonly (readonly string[])[]): string[] {
  if (claims.length < 2) return [];
  const every = claims.map((made) => new Set(made));
  const all = new Set(every.flatMap((made) => [...made]));
  return [...all].filter((claim) => !every.every((made) => made.has(claim))).sort();
}

export function claimsWarning(claims: readonly (readonly string[])[]): string | null {
  const unshared = unsharedClaims(claims);
  if (unshared.length === 0) return null;
  const listed = unshared.join(', ');
  return unshared.length === 1 ? docText('merge.claims.one', { claims: listed }) : docText('merge.claims', { claims: listed });
}

// Counting the shown document; it runs with every added file ready and two documents at least.
export function mergeButton(added: readonly { readonly shown: { readonly status: string } }[]): { text: string; runnable: boolean } {
  const count = added.length + 1;
  return { text: docText('merge.button', { count }), runnable: count >= 2 && added.every((entry) => entry.shown.status === 'ready') };
}
