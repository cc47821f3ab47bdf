// Build-time settings of the page. The footer links of the login overlay point at the maker's
// pages; the values below are placeholders that a release build replaces through the environment
// (VITE_SITE_NAME, VITE_SITE_URL, VITE_PRIVACY_URL, VITE_TERMS_URL).

export interface SiteLinks {
  siteName: string;
  homeUrl: string;
  privacyUrl: string;
  termsUrl: string;
  emailPlaceholder: string;
}

const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

export const SITE_LINKS: SiteLinks = {
  siteName: env.VITE_SITE_NAME || 'pelto.example',
  homeUrl: env.VITE_SITE_URL || 'https://pelto.example/',
  privacyUrl: env.VITE_PRIVACY_URL || 'https://pelto.example/privacy',
  termsUrl: env.VITE_TERMS_URL || 'https://pelto.example/terms',
  emailPlaceholder: env.VITE_EMAIL_PLACEHOLDER || 'you@company.example',
};
