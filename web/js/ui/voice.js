// How the program speaks for this business: the tax's own name and the country, read once from
// the settings before the first screen and again whenever the settings say they changed
// (the `ledgerwick:settings-changed` event on document, or a saved set-up step's
// `ledgerwick:setup-changed` on window).
//   loadVoice()      -> reads the settings; sets the page's language from the country
//   taxName()        -> the tax's name as the person wrote it ("GST"), "Sales tax" when unset
//   taxNameInSentence() -> "GST" as it is, "Sales tax" as "sales tax"
//   country()        -> the country as stored ("" when not chosen)
//   languageFor(country) -> "en-AU", "en-GB", "en-US", … ("en" when the country is unknown)

import { api } from '../api.js';

const DEFAULT_TAX_NAME = 'Sales tax';

// English as written in each country; a country missing here still reads day first.
const COUNTRY_CODES = {
  australia: 'AU', 'new zealand': 'NZ', 'united kingdom': 'GB', 'great britain': 'GB', uk: 'GB',
  england: 'GB', scotland: 'GB', wales: 'GB', 'northern ireland': 'GB', ireland: 'IE',
  'united states': 'US', 'united states of america': 'US', usa: 'US', us: 'US', canada: 'CA',
  'south africa': 'ZA', india: 'IN', singapore: 'SG', malaysia: 'MY', 'hong kong': 'HK',
  philippines: 'PH', germany: 'DE', netherlands: 'NL', belgium: 'BE', france: 'FR', spain: 'ES',
  italy: 'IT', portugal: 'PT', austria: 'AT', switzerland: 'CH', sweden: 'SE', norway: 'NO',
  denmark: 'DK', finland: 'FI', poland: 'PL', japan: 'JP', china: 'CN', 'united arab emirates': 'AE',
  israel: 'IL', nigeria: 'NG', kenya: 'KE', pakistan: 'PK', malta: 'MT', cyprus: 'CY',
};

let state = { taxName: DEFAULT_TAX_NAME, country: '' };

export function languageFor(name) {
  const text = String(name ?? '').trim();
  if (/^[A-Za-z]{2}$/.test(text)) return `en-${text.toUpperCase()}`;
  const code = COUNTRY_CODES[text.toLowerCase()];
  return code ? `en-${code}` : 'en';
}

export function taxName() {
  return state.taxName;
}

export function taxNameInSentence() {
  const name = state.taxName;
  return name === name.toUpperCase() ? name : name.toLowerCase();
}

export function country() {
  return state.country;
}

function take(settings) {
  const s = settings && typeof settings === 'object' ? settings : {};
  const tax = typeof s.tax_name === 'string' ? s.tax_name.trim() : '';
  state = {
    taxName: tax || DEFAULT_TAX_NAME,
    country: typeof s.country === 'string' ? s.country.trim() : '',
  };
  document.documentElement.lang = languageFor(state.country);
}

let listening = false;

export async function loadVoice() {
  if (!listening) {
    listening = true;
    const reload = () => { loadVoice().catch((err) => console.error(err)); };
    document.addEventListener('ledgerwick:settings-changed', reload);
    // Set-up and Settings say this on window after each save of a step.
    window.addEventListener('ledgerwick:setup-changed', reload);
  }
  take(await api.get('/settings'));
}
