// The log view's anchor: the first line whose bottom lies more than 1 px
// below the view's top, kept as its key and its top's distance from there.
export function topAnchor(view: HTMLElement): { key: string; offset: number } | null {
  const top = view.getBoundingClientRect().top;
  for (const el of view.querySelectorAll<HTMLElement>('[data-log-key]')) {
    const r = el.getBoundingClientRect();
    if (r.bottom > top + 1) return { key: el.dataset.logKey ?? '', offset: r.top - top };
  }
  return null;
}
