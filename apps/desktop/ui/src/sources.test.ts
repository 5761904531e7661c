// The front end's sources as a newcomer reads them: no module reaches itself again
// through its imports, type imports included, since a circle makes the order in which
// modules start depend on who imports first; no module is longer than a reader keeps
// in mind, which is where one of several concerns wants a file of its own; and the
// watchers of a part's state are kept by the one store primitive, never by hand.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const kRoot = import.meta.dirname;
const kMostLines = 500;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

// Static imports and re-exports, `import type` and side-effect imports alike; a dynamic
// import() loads later and closes no circle.
const kImport = /^\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\s+from\s+)?['"](\.[^'"]+)['"]/gm;

function importGraph(files: readonly string[], read: (file: string) => string): Map<string, string[]> {
  const known = new Set(files);
  const resolve = (from: string, spec: string) => {
    const base = join(dirname(from), spec);
    return [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find((path) => known.has(path));
  };
  return new Map(
    files.map((file) => [
      file,
      [...read(file).matchAll(kImport)].map((match) => resolve(file, match[1] ?? '')).filter((path): path is string => path !== undefined),
    ]),
  );
}

// The first circle met in a depth-first walk, as the modules along it, or null.
function findCircle(graph: ReadonlyMap<string, readonly string[]>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const onPath = new Set<string>();
  const visit = (file: string): string[] | null => {
    if (onPath.has(file)) return [...path.slice(path.indexOf(file)), file];
    if (done.has(file)) return null;
    path.push(file);
    onPath.add(file);
    for (const next of graph.get(file) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    path.pop();
    onPath.delete(file);
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const circle = visit(file);
    if (circle) return circle;
  }
  return null;
}

describe('front-end sources', () => {
  it('finds a circle through type imports, re-exports and folders', () => {
    const files: Record<string, string> = {
      '/s/a.ts': "import type { B } from './b';",
      '/s/b/index.ts': "export { c } from '../c';\nimport './d';",
      '/s/c.tsx': "import { a } from './a';",
      '/s/d.ts': "const later = () => import('./a');",
    };
    expect(findCircle(importGraph(Object.keys(files), (file) => files[file] ?? ''))).toEqual(['/s/a.ts', '/s/b/index.ts', '/s/c.tsx', '/s/a.ts']);
    files['/s/c.tsx'] = "import { d } from './d';";
    expect(findCircle(importGraph(Object.keys(files), (file) => files[file] ?? ''))).toBeNull();
  });

  it('have no import circle', () => {
    const graph = importGraph(sources(kRoot), (file) => readFileSync(file, 'utf8'));
    expect(graph.size).toBeGreaterThan(100);
    expect(findCircle(graph)?.map((file) => relative(kRoot, file)) ?? null).toBeNull();
  });

  it('keep watchers in the store primitive alone', () => {
    const keeping = sources(kRoot)
      .filter((file) => readFileSync(file, 'utf8').includes('new Set<() => void>'))
      .map((file) => relative(kRoot, file));
    expect(keeping).toEqual([join('state', 'store.ts')]);
  });

  it('are at most 500 lines a module', () => {
    const long = sources(kRoot)
      .map((file) => ({ file: relative(kRoot, file), lines: readFileSync(file, 'utf8').split('\n').length - 1 }))
      .filter(({ lines }) => lines > kMostLines);
    expect(long).toEqual([]);
  });
});
