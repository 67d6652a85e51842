// The theme before the first paint, loaded as a plain blocking script in each page's <head>
// after its color-scheme and theme-color meta tags: the kept choice, else the system's
// preference. js/ui/theme.js keeps it up to date afterwards and reads the same key.
(function () {
  var theme = null;
  try { theme = localStorage.getItem('ledgerwick-theme'); } catch (e) { /* storage turned off */ }
  if (theme !== 'light' && theme !== 'dark') {
    theme = window.matchMedia && window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  }
  document.documentElement.setAttribute('data-theme', theme);
  var scheme = document.querySelector('meta[name="color-scheme"]');
  var bar = document.querySelector('meta[name="theme-color"]');
  if (scheme) scheme.setAttribute('content', theme);
  if (bar) bar.setAttribute('content', theme === 'light' ? '#ffffff' : '#0e0e13');
})();
