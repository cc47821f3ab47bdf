// What a screen reader gets from an accessible tree as the reader (reader.py) answers it: the
// text it reads in order, the objects a person can reach, and where an object lies.

// The character that stands for a child object inside its parent's text.
const EMBEDDED = '\uFFFC';

// Roles whose name a screen reader speaks as the object's content: controls, images, landmarks
// and dialogs. Any other object's name is a label on a container, which goes stale.
const NAME_IS_CONTENT = new Set([
  'push button', 'toggle button', 'check box', 'radio button', 'combo box', 'entry', 'password text',
  'slider', 'spin button', 'link', 'menu item', 'image', 'landmark', 'dialog', 'alert dialog', 'switch',
]);

export const squash = (text) => (text ?? '').replace(/\s+/g, ' ').trim();

// The text of `node` and everything under it in reading order. The engine puts the text of a
// block child into its parent's text as well as into the child, and stands every other child
// (a control, an image, a table) by an embedded-object character: such a child is read where its
// character stands, a child whose text the parent already holds is not read twice.
export function readingText(node) {
  const own = node.text ?? '';
  const flat = squash(own.replaceAll(EMBEDDED, ' '));
  const inlined = (child) => child.text !== null && child.text.trim() !== '' && flat.includes(squash(child.text.replaceAll(EMBEDDED, ' ')));
  const embedded = node.text === null ? node.children : node.children.filter((c) => !inlined(c));
  const children = embedded.map(readingText);
  const marks = own.split(EMBEDDED).length - 1;
  let text;
  if (marks === children.length) {
    let i = 0;
    text = own.replace(/\uFFFC/g, () => ` ${children[i++]} `);
  } else {
    text = [own.replaceAll(EMBEDDED, ' '), ...children].join(' ');
  }
  if (NAME_IS_CONTENT.has(node.role) && node.name && !squash(text).includes(squash(node.name))) {
    text = `${node.name} ${text}`;
  }
  return squash(text);
}

// Every object under `node` (itself included) for which `keep` answers true, in tree order.
export function findAll(node, keep, found = []) {
  if (keep(node)) found.push(node);
  for (const child of node.children) findAll(child, keep, found);
  return found;
}

export const find = (node, keep) => findAll(node, keep)[0] ?? null;

// The web page's document in the agent's tree.
export function documentOf(tree) {
  const doc = find(tree, (n) => n.role === 'document web');
  if (!doc) throw new Error('the agent exposes no web document');
  return doc;
}

export const has = (node, state) => node.states.includes(state);

// A short description of an object for a failure message.
export const describe = (node) =>
  `${node.role} "${node.name}"${node.text ? ` text "${squash(node.text).replaceAll(EMBEDDED, '□').slice(0, 40)}"` : ''}`;

// Which of `texts` are missing from `reading` when read in order from its start, each found as
// a whole word or words and in any case (a style may show a title in capitals); a text found
// moves the reading on past it, one found only earlier counts as out of order.
// A letter or digit of a word; the letterlike symbols (ℹ) mark no word.
const WORD = '(?:(?![\\u2100-\\u214F])[\\p{L}\\p{N}])';

export function missingInOrder(reading, texts) {
  const missing = [];
  const haystack = reading.toLowerCase();
  let at = 0;
  for (const text of texts.map(squash).filter(Boolean)) {
    const escaped = text.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    // A text that begins or ends with a letter or digit begins or ends a word there.
    const edge = (char) => new RegExp(WORD, 'u').test(char);
    const before = edge(text[0]) ? `(?<!${WORD})` : '';
    const after = edge(text.at(-1)) ? `(?!${WORD})` : '';
    const word = new RegExp(`${before}${escaped}${after}`, 'gu');
    word.lastIndex = at;
    const found = word.exec(haystack);
    if (found) {
      at = found.index + found[0].length;
      continue;
    }
    word.lastIndex = 0;
    missing.push(word.test(haystack) ? `${text} (out of order)` : text);
  }
  return missing;
}
