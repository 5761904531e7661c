// The little of semver the tests use; it ships no types of its own.
declare module 'semver' {
  const semver: { sort(versions: string[]): string[] };
  export default semver;
}
