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

// The text of `node` and everything under it in reading order: a child stands where its
// embedded-object character stands in its parent's text.
export function readingText(node) {
  const children = node.children.map(readingText);
  const own = node.text ?? '';
  let text;
  if (own.split(EMBEDDED).length - 1 === children.length) {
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

// Which of `texts` are missing from `reading` when read in order from its start; a text found
// moves the reading on past it, one out of order counts as missing.
export function missingInOrder(reading, texts) {
  const missing = [];
  let at = 0;
  for (const text of texts.map(squash).filter(Boolean)) {
    const found = reading.indexOf(text, at);
    if (found < 0) missing.push(reading.includes(text) ? `${text} (out of order)` : text);
    else at = found + text.length;
  }
  return missing;
}
