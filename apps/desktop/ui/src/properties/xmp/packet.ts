// An XMP packet read as XML by the web view's own parser: its top-level descriptions,
// or the error that keeps it from being read. A packet may not declare a document type:
// its entities would be expanded into what the window shows, and XMP allows none.

export const kRdf = 'http://www.w3.org/1999/02/22-rdf-syntax-ns#';
export const kXml = 'http://www.w3.org/XML/1998/namespace';

export type ReadPacket = { ok: true; document: Document; descriptions: readonly Element[] } | { ok: false; error: string };

export interface ParserScope {
  DOMParser: typeof DOMParser;
}

const kNoRdf = 'The packet has no rdf:RDF element.';
const kDoctype = 'The packet declares a document type, which XMP does not allow.';

// The line of a position in the text, counted from 1.
const lineAt = (text: string, index: number) => text.slice(0, index).split('\n').length;

// The parser's report: "Line {line}: {message}" where it names a line and column.
function errorText(report: string): string {
  const text = report
    .replace(/\s+/g, ' ')
    .replace(/^\s*This page contains the following errors:\s*/i, '')
    .replace(/\s*Below is a rendering of the page up to the first error\.?\s*$/i, '')
    .trim();
  const located = /^(?:error on )?line (\d+)(?: at column \d+)?:\s*(.+)$/i.exec(text);
  return located ? `Line ${located[1]}: ${located[2]}` : text;
}

// The namespace a prefix is bound to where the element stands.
export function prefixNamespace(element: Element, prefix: string): string | null {
  if (prefix === 'xml') return kXml;
  for (let at: Element | null = element; at; at = at.parentElement) {
    const bound = at.getAttribute(`xmlns:${prefix}`);
    if (bound !== null) return bound;
  }
  return null;
}

// An attribute's namespace and local name. Not every DOM gives prefixed attributes
// their namespace, so a prefix left unresolved is resolved here.
export function attributeName(element: Element, attribute: Attr): { namespace: string | null; name: string } {
  if (attribute.namespaceURI !== null) return { namespace: attribute.namespaceURI, name: attribute.localName };
  const colon = attribute.name.indexOf(':');
  if (colon <= 0) return { namespace: null, name: attribute.name };
  const prefix = attribute.name.slice(0, colon);
  return { namespace: prefix === 'xmlns' ? 'http://www.w3.org/2000/xmlns/' : prefixNamespace(element, prefix), name: attribute.name.slice(colon + 1) };
}

export function attributeOf(element: Element, namespace: string, name: string): string | null {
  for (const attribute of Array.from(element.attributes)) {
    const named = attributeName(element, attribute);
    if (named.namespace === namespace && named.name === name) return attribute.value;
  }
  return null;
}

const isRdf = (element: Element, name: string) => element.namespaceURI === kRdf && element.localName === name;

// The first rdf:RDF, looked for without recursion: a hostile packet may nest deep.
function findRdf(root: Element | null): Element | null {
  const queue: Element[] = root ? [root] : [];
  for (let at = 0; at < queue.length; at++) {
    const element = queue[at]!;
    if (isRdf(element, 'RDF')) return element;
    queue.push(...Array.from(element.children));
  }
  return null;
}

export function readPacket(xml: string, scope: ParserScope = globalThis as unknown as ParserScope): ReadPacket {
  const doctype = /<!DOCTYPE/i.exec(xml);
  if (doctype) return { ok: false, error: `Line ${lineAt(xml, doctype.index)}: ${kDoctype}` };
  let document: Document;
  try {
    document = new scope.DOMParser().parseFromString(xml, 'application/xml');
  } catch (thrown) {
    return { ok: false, error: thrown instanceof Error ? thrown.message : String(thrown) };
  }
  const failed = document.getElementsByTagName('parsererror')[0];
  if (failed) return { ok: false, error: errorText(failed.textContent ?? '') };
  const rdf = findRdf(document.documentElement);
  if (!rdf) return { ok: false, error: kNoRdf };
  const descriptions = Array.from(rdf.children).filter((child) => isRdf(child, 'Description'));
  return { ok: true, document, descriptions };
}

const elementChildren = (element: Element) => Array.from(element.children);

// The items of an rdf:Alt, rdf:Seq or rdf:Bag the element holds, with their languages.
export function listItems(element: Element): { kind: 'Alt' | 'Seq' | 'Bag'; items: { lang: string | null; text: string; simple: boolean }[] } | null {
  const children = elementChildren(element);
  if (children.length !== 1) return null;
  const list = children[0]!;
  if (list.namespaceURI !== kRdf || !['Alt', 'Seq', 'Bag'].includes(list.localName)) return null;
  const items = elementChildren(list)
    .filter((item) => isRdf(item, 'li'))
    .map((item) => ({
      lang: attributeOf(item, kXml, 'lang'),
      text: item.textContent ?? '',
      simple: item.children.length === 0 && Array.from(item.attributes).every((a) => attributeName(item, a).namespace === kXml),
    }));
  return { kind: list.localName as 'Alt' | 'Seq' | 'Bag', items };
}

// A description property's plain reading: an attribute's text, an element's text, or
// its list's items (an Alt's default language first).
export function propertyTexts(descriptions: readonly Element[], namespace: string, name: string): string[] | null {
  for (const description of descriptions) {
    const attribute = attributeOf(description, namespace, name);
    if (attribute !== null) return [attribute];
    const element = elementChildren(description).find((child) => child.namespaceURI === namespace && child.localName === name);
    if (!element) continue;
    const list = listItems(element);
    if (!list) return [element.textContent ?? ''];
    if (list.kind === 'Alt') {
      const preferred = list.items.find((item) => item.lang?.toLowerCase() === 'x-default') ?? list.items[0];
      return preferred ? [preferred.text] : [];
    }
    return list.items.map((item) => item.text);
  }
  return null;
}
