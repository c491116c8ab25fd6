// The notes window's stand-in page: it is asked before its window closes;
// in `make run` it logs at load, so the journal shows its traffic.
window.__pageKit.defaultAnswers({
  'general.shouldCloseWindow': { json: 'true' },
});
if (globalThis.__pageKitPresets && globalThis.__pageKitPresets.demo) {
  window.addEventListener('load', () => window.__pageKit.log('info', 'Notes page loaded'));
}
