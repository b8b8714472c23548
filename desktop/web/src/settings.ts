// Addresses of the maker's web site. They must be entries of the host's
// allowed list for `open_site`; a build can override them with
// VITE_QV_SITE_URL (the site's root, the product page lives at /quorvane).
const root = (import.meta.env.VITE_QV_SITE_URL as string | undefined) ?? 'https://meravond.com';

export const SITE_URL = root.replace(/\/+$/, '');
export const PRODUCT_URL = SITE_URL + '/quorvane';
