// The page's two live regions, in the page from its first render so that a screen reader already
// watches them when a change comes. Each message is a new child element: this WebKitGTK raises no
// event when a region's text is rewritten in place, only when a child is added.

import { useEffect, useState, type HTMLAttributes } from 'react';
import { announcementsFor, type Urgency } from '../lib/announce';
import type { PageStore } from '../page/store';

export interface Message {
  id: number;
  text: string;
}

// A visually hidden live region that shows each message as an element of its own.
export function LiveRegion({ messages, ...attributes }: { messages: readonly Message[] } & HTMLAttributes<HTMLDivElement>) {
  return (
    <div className="sr-only" {...attributes}>
      {messages.map((m) => (
        <p key={m.id}>{m.text}</p>
      ))}
    </div>
  );
}

// Older messages are dropped; a screen reader has spoken them already.
const KEPT = 3;

type Messages = Record<Urgency, Message[]>;

export default function Announcer({ store }: { store: PageStore }) {
  const [messages, setMessages] = useState<Messages>({ polite: [], assertive: [] });

  // Every store change is compared with the one before, so no switch that flips and flips back
  // between two renders goes unheard.
  useEffect(() => {
    let before = store.root();
    let nextId = 0;
    return store.subscribe(() => {
      const after = store.root();
      const said = announcementsFor(before, after);
      before = after;
      if (said.length === 0) return;
      setMessages((current) => {
        const next = { ...current };
        for (const { text, urgency } of said) next[urgency] = [...next[urgency], { id: ++nextId, text }].slice(-KEPT);
        return next;
      });
    });
  }, [store]);

  return (
    <>
      <LiveRegion id="announce-polite" role="status" aria-live="polite" messages={messages.polite} />
      <LiveRegion id="announce-assertive" role="alert" aria-live="assertive" messages={messages.assertive} />
    </>
  );
}
