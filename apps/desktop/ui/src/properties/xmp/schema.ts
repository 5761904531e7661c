// The properties of a packet's top-level descriptions, grouped by namespace in the
// schemas' order, each with the type and text it shows as.
import { attributeName, kRdf, kXml, listItems } from './packet';

export const kSchemas = {
  dc: 'http://purl.org/dc/elements/1.1/',
  pdf: 'http://ns.adobe.com/pdf/1.3/',
  xmp: 'http://ns.adobe.com/xap/1.0/',
  xmpMM: 'http://ns.adobe.com/xap/1.0/mm/',
  xmpRights: 'http://ns.adobe.com/xap/1.0/rights/',
  pdfaid: 'http://www.aiim.org/pdfa/ns/id/',
  pdfuaid: 'http://www.aiim.org/pdfua/ns/id/',
  pdfaExtension: 'http://www.aiim.org/pdfa/ns/extension/',
} as const;

const kExtension = [
  kSchemas.pdfaExtension,
  'http://www.aiim.org/pdfa/ns/schema#',
  'http://www.aiim.org/pdfa/ns/property#',
  'http://www.aiim.org/pdfa/ns/type#',
  'http://www.aiim.org/pdfa/ns/field#',
];
const kOrder: readonly string[] = [kSchemas.dc, kSchemas.pdf, kSchemas.xmp, kSchemas.xmpMM, kSchemas.xmpRights, kSchemas.pdfaid, kSchemas.pdfuaid, ...kExtension];

// Namespaces that say which standard the file meets, or declare what PDF/A needs
// declared: kept as they are.
const kKept = new Set([kSchemas.pdfaid, kSchemas.pdfuaid, ...kExtension]);

// What the Description tab writes to both the Info dictionary and XMP.
const kDescribed = new Set([
  `${kSchemas.dc} title`,
  `${kSchemas.dc} creator`,
  `${kSchemas.dc} description`,
  `${kSchemas.pdf} Keywords`,
  `${kSchemas.pdf} Producer`,
  `${kSchemas.xmp} CreatorTool`,
  `${kSchemas.xmp} CreateDate`,
  `${kSchemas.xmp} ModifyDate`,
]);

export type ShownType = 'text' | 'uri' | 'seq' | 'bag' | 'langAlt' | 'structured';

export interface XmpProperty {
  namespace: string;
  prefix: string;
  name: string;
  type: ShownType;
  text: string;
  note: 'kept' | 'described' | null;
}

export interface XmpSchema {
  namespace: string;
  prefix: string;
  properties: XmpProperty[];
}

export const propertyKey = (namespace: string, name: string) => `${namespace} ${name}`;
export const qualifiedName = (property: { prefix: string; name: string }) => (property.prefix ? `${property.prefix}:${property.name}` : property.name);

// A language list's line: the language, a colon, a space and the text.
export const langLine = (lang: string | null, text: string) => `${lang ?? 'x-default'}: ${text}`;

function elementValue(element: Element): { type: ShownType; text: string } {
  const attributes = Array.from(element.attributes).map((attribute) => ({ ...attributeName(element, attribute), value: attribute.value }));
  const own = attributes.filter((a) => a.namespace !== 'http://www.w3.org/2000/xmlns/' && a.namespace !== kXml);
  const resource = own.find((a) => a.namespace === kRdf && a.name === 'resource');
  if (resource && own.length === 1 && element.children.length === 0) return { type: 'uri', text: resource.value };
  if (own.length > 0 || element.children.length > 1) return { type: 'structured', text: '' };
  if (element.children.length === 0) return { type: 'text', text: element.textContent ?? '' };
  const list = listItems(element);
  if (!list || list.items.some((item) => !item.simple)) return { type: 'structured', text: '' };
  if (list.kind === 'Alt') return { type: 'langAlt', text: list.items.map((item) => langLine(item.lang, item.text)).join('\n') };
  return { type: list.kind === 'Seq' ? 'seq' : 'bag', text: list.items.map((item) => item.text).join('\n') };
}

function noteOf(namespace: string, name: string): XmpProperty['note'] {
  if (kKept.has(namespace)) return 'kept';
  return kDescribed.has(propertyKey(namespace, name)) ? 'described' : null;
}

export function schemasOf(descriptions: readonly Element[]): XmpSchema[] {
  const byNamespace = new Map<string, XmpSchema>();
  const add = (property: Omit<XmpProperty, 'note'>) => {
    let schema = byNamespace.get(property.namespace);
    if (!schema) byNamespace.set(property.namespace, (schema = { namespace: property.namespace, prefix: property.prefix, properties: [] }));
    // A property written twice shows once, as its first writing.
    if (!schema.properties.some((known) => known.name === property.name)) schema.properties.push({ ...property, note: noteOf(property.namespace, property.name) });
  };
  for (const description of descriptions) {
    for (const attribute of Array.from(description.attributes)) {
      const { namespace, name } = attributeName(description, attribute);
      if (namespace === null || namespace === kRdf || namespace === kXml || namespace === 'http://www.w3.org/2000/xmlns/') continue;
      const colon = attribute.name.indexOf(':');
      add({ namespace, prefix: colon > 0 ? attribute.name.slice(0, colon) : '', name, type: 'text', text: attribute.value });
    }
    for (const child of Array.from(description.children)) {
      if (child.namespaceURI === null) continue;
      add({ namespace: child.namespaceURI, prefix: child.prefix ?? '', name: child.localName, ...elementValue(child) });
    }
  }
  const rank = (namespace: string) => {
    const at = kOrder.indexOf(namespace);
    return at === -1 ? kOrder.length : at;
  };
  return [...byNamespace.values()].sort((a, b) => rank(a.namespace) - rank(b.namespace) || a.prefix.localeCompare(b.prefix));
}

// A property is kept when the filter is in its "prefix:name text", ignoring case.
export function filtered(schemas: readonly XmpSchema[], filter: string): XmpSchema[] {
  const wanted = filter.trim().toLowerCase();
  if (wanted === '') return [...schemas];
  return schemas
    .map((schema) => ({ ...schema, properties: schema.properties.filter((p) => `${qualifiedName(p)} ${p.text}`.toLowerCase().includes(wanted)) }))
    .filter((schema) => schema.properties.length > 0);
}
