import { useEffect, useRef } from 'react';

// What the keyboard can reach by Tab: enabled controls, links and elements placed in the tab order.
const TABBABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

function tabbables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter((e) => e.getClientRects().length > 0);
}

// Makes every element beside `held` and beside each of its ancestors inert, including those that
// appear while the hold lasts; returns what undoes it. Only the elements made inert here are
// released, so a hold inside another leaves the outer one's work in place.
function makeSurroundingsInert(held: HTMLElement): () => void {
  const madeInert: Element[] = [];
  const chain: Element[] = [];
  for (let e: Element | null = held; e && e !== document.documentElement; e = e.parentElement) chain.push(e);
  const makeInert = (e: Element) => {
    // A live region holds no control, and an inert one is out of the accessibility tree: what it
    // announces while the layer is open (a failed sign-in) would go unheard.
    if (chain.includes(e) || e.hasAttribute('inert') || e.hasAttribute('aria-live')) return;
    e.setAttribute('inert', '');
    madeInert.push(e);
  };
  const observer = new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) if (n instanceof Element) makeInert(n);
  });
  for (const e of chain) {
    const parent = e.parentElement;
    if (!parent) continue;
    for (const sibling of parent.children) makeInert(sibling);
    observer.observe(parent, { childList: true });
  }
  return () => {
    observer.disconnect();
    for (const e of madeInert) e.removeAttribute('inert');
  };
}

// useFocusHold(onEscape?) → a ref for an element that covers the page. While it is mounted the
// focus stays inside it: it moves in when the element opens (unless something inside already took
// it), Tab and Shift+Tab wrap around inside, everything else is inert, and when it closes the focus
// goes back to where it was. Esc calls onEscape when given. The element itself takes the focus when
// it holds nothing that Tab reaches, so it needs tabIndex -1.
export function useFocusHold<T extends HTMLElement>(onEscape?: () => void) {
  const ref = useRef<T>(null);
  // The latest onEscape, without holding again each time the caller passes a new function.
  const escape = useRef(onEscape);
  useEffect(() => {
    escape.current = onEscape;
  });

  useEffect(() => {
    const held = ref.current;
    if (!held) return;
    const before = document.activeElement;
    const release = makeSurroundingsInert(held);
    const focusEdge = (last: boolean) => {
      const stops = tabbables(held);
      (stops.length === 0 ? held : stops[last ? stops.length - 1 : 0]).focus();
    };
    if (!held.contains(document.activeElement)) focusEdge(false);

    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && escape.current) {
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const stops = tabbables(held);
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const leaving = e.shiftKey ? at <= 0 : at === -1 || at === stops.length - 1;
      if (!leaving) return;
      e.preventDefault();
      focusEdge(e.shiftKey);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      release();
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, []);

  return ref;
}
