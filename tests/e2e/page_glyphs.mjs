#!/usr/bin/env node
// Lists every non-ASCII character the page writes (string and template literals and JSX text of
// ui/src, never comments) with the fonts that draw it, and fails when a character has no font
// from the packages scripts/install-deps installs. A font counts when fontconfig knows it and its
// file belongs to one of those packages or to what they pull in (their dependencies, taking the
// first of alternatives as apt does on a fresh machine): fonts that only this machine happens to
// have do not count. Run it where install-deps has run.
//
//   node tests/e2e/page_glyphs.mjs [source dir]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceDir = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '../..'));
const ts = createRequire(path.join(sourceDir, 'ui/package.json'))('typescript');

// Characters no font needs to draw: they steer how their neighbours are drawn.
const NOT_DRAWN = new Map([
  [0x200d, 'zero-width joiner (joins emoji)'],
  [0xfe0e, 'variation selector: text style'],
  [0xfe0f, 'variation selector: emoji style'],
]);

// ---- the page's characters ----

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sourceFiles(full);
    return /\.(ts|tsx)$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [full] : [];
  });
}

const TEXT_KINDS = new Set([
  ts.SyntaxKind.StringLiteral,
  ts.SyntaxKind.NoSubstitutionTemplateLiteral,
  ts.SyntaxKind.TemplateHead,
  ts.SyntaxKind.TemplateMiddle,
  ts.SyntaxKind.TemplateTail,
  ts.SyntaxKind.JsxText,
]);

// code point → first place it is used ("file:line")
function pageCharacters(root) {
  const found = new Map();
  for (const file of sourceFiles(root)) {
    const text = fs.readFileSync(file, 'utf8');
    const kind = file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
    const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
    const visit = (node) => {
      if (TEXT_KINDS.has(node.kind)) {
        const value = node.kind === ts.SyntaxKind.JsxText ? node.getText() : node.text;
        for (const ch of value) {
          const cp = ch.codePointAt(0);
          if (cp > 0x7f && !found.has(cp)) {
            const { line } = tree.getLineAndCharacterOfPosition(node.getStart());
            found.set(cp, `${path.relative(sourceDir, file)}:${line + 1}`);
          }
        }
      }
      // Module names are not shown to anyone.
      if (!ts.isImportDeclaration(node) && !ts.isExportDeclaration(node)) ts.forEachChild(node, visit);
    };
    visit(tree);
  }
  return found;
}

// ---- what install-deps installs ----

function installDepsPackages() {
  const script = fs.readFileSync(path.join(sourceDir, 'scripts/install-deps'), 'utf8');
  const list = /^packages=\(([\s\S]*?)^\)/m.exec(script);
  if (!list) throw new Error('scripts/install-deps has no packages=( ... ) list');
  return list[1].split('\n').map((l) => l.replace(/#.*/, '')).join(' ').split(/\s+/).filter(Boolean);
}

// The packages `names` pull in through Depends and Pre-Depends, the first alternative of each as
// apt takes it on a fresh machine (for a virtual package, a provider), read from the package
// database of this machine, where install-deps has run.
function closure(names) {
  const fields = execFileSync('dpkg-query', ['-W', '-f', '${Package}\t${Pre-Depends}, ${Depends}\t${Provides}\t${db:Status-Abbrev}\n'], {
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  const depends = new Map();
  const providers = new Map();
  const bare = (text) => text.trim().replace(/\s*\(.*\)$/, '').replace(/:\w+$/, '');
  for (const line of fields.split('\n')) {
    const [pkg, deps, provides, status] = line.split('\t');
    if (!pkg || !status?.startsWith('ii')) continue;
    const firsts = deps.split(',').map((d) => d.trim()).filter(Boolean).map((d) => bare(d.split('|')[0]));
    depends.set(pkg, firsts);
    for (const v of (provides ?? '').split(',').map(bare).filter(Boolean)) if (!providers.has(v)) providers.set(v, pkg);
  }
  const seen = new Set();
  const queue = [...names];
  while (queue.length > 0) {
    let pkg = queue.pop();
    if (!depends.has(pkg) && providers.has(pkg)) pkg = providers.get(pkg);
    if (seen.has(pkg) || !depends.has(pkg)) continue;
    seen.add(pkg);
    queue.push(...depends.get(pkg));
  }
  return seen;
}

// Font files fontconfig knows, each with the package that holds it and the characters it has.
function fonts() {
  const listed = execFileSync('fc-list', ['--format', '%{file}\t%{charset}\n'], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 })
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [file, charset = ''] = line.split('\t');
      const ranges = charset.split(' ').filter(Boolean).map((r) => {
        const [lo, hi = lo] = r.split('-').map((h) => parseInt(h, 16));
        return [lo, hi];
      });
      return { file, ranges };
    });
  const owners = new Map();
  let out = '';
  try {
    out = execFileSync('dpkg', ['-S', ...listed.map((f) => f.file)], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    out = e.stdout ?? ''; // files no package holds make dpkg exit 1; the others are still listed
  }
  for (const line of out.split('\n')) {
    const m = /^([^:]+(?::[a-z0-9]+)?): (.+)$/.exec(line);
    if (m) for (const pkg of m[1].split(', ')) owners.set(m[2], [...(owners.get(m[2]) ?? []), pkg.replace(/:.*/, '')]);
  }
  return listed.map((f) => ({ ...f, packages: owners.get(f.file) ?? [] }));
}

// ---- the check ----

const characters = pageCharacters(path.join(sourceDir, 'ui/src'));
const installed = closure(installDepsPackages());
const known = fonts().filter((f) => f.packages.some((p) => installed.has(p)));
let missing = 0;
for (const [cp, where] of [...characters].sort((a, b) => a[0] - b[0])) {
  const hex = cp.toString(16).toUpperCase().padStart(4, '0');
  const label = `U+${hex} ${String.fromCodePoint(cp)}  (${where})`;
  if (NOT_DRAWN.has(cp)) {
    console.log(`${label}: not drawn, ${NOT_DRAWN.get(cp)}`);
    continue;
  }
  const drawing = [...new Set(known.filter((f) => f.ranges.some(([lo, hi]) => cp >= lo && cp <= hi)).flatMap((f) => f.packages))];
  if (drawing.length === 0) {
    missing++;
    console.log(`${label}: NO FONT from the packages scripts/install-deps installs`);
  } else {
    console.log(`${label}: ${drawing.join(', ')}`);
  }
}
console.log(`${characters.size} non-ASCII characters; fonts from ${[...new Set(known.flatMap((f) => f.packages))].join(', ')}`);
if (missing > 0) {
  console.error(`${missing} character(s) of the page have no font that scripts/install-deps installs`);
  process.exit(1);
}
