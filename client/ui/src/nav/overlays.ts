// Sheets and dialogs that must close on back register a close handler while shown; the most
// recent one closes first.
const stack: (() => void)[] = [];

export function registerOverlay(close: () => void): () => void {
  stack.push(close);
  return () => {
    const at = stack.lastIndexOf(close);
    if (at >= 0) stack.splice(at, 1);
  };
}

export function closeTopOverlay(): boolean {
  const close = stack.pop();
  if (!close) return false;
  close();
  return true;
}

export function overlayCount(): number {
  return stack.length;
}
