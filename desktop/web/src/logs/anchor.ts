// The log view's anchor: the first line whose bottom lies more than 1 px
// below the view's top, kept as its key and its top's distance from there.
// Lines sit in blocks; a block wholly above that edge is passed over without
// asking for each of its lines' places, so a reader far down a full view
// does not cost hundreds of measurements per scroll event.
export function topAnchor(view: HTMLElement): { key: string; offset: number } | null {
  const top = view.getBoundingClientRect().top;
  const hit = (el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    return r.bottom > top + 1 ? { key: el.dataset.logKey ?? '', offset: r.top - top } : null;
  };
  for (const child of view.children) {
    const el = child as HTMLElement;
    if (el.dataset.logKey !== undefined) {
      const a = hit(el);
      if (a) return a;
      continue;
    }
    if (el.getBoundingClientRect().bottom <= top + 1) continue;
    for (const line of el.querySelectorAll<HTMLElement>('[data-log-key]')) {
      const a = hit(line);
      if (a) return a;
    }
  }
  return null;
}
