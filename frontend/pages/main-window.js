// The launcher's stand-in page: the answers the system asks of the main
// window's page, Escape asking the native side to hide the launcher, and,
// in `make run`, one backend and one host request at load so that the demo
// shows traffic both ways.
window.__pageKit.defaultAnswers({
  'windowManagement.resolveLayoutBounds': { json: '{"bounds":"fullscreen"}' },
  'general.shouldCloseWindow': { json: 'true' },
});
window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  window.__pageKit.request('tolvane.hideMainWindow').catch((error) =>
    window.__pageKit.log('warning', `Hiding the main window failed: ${error.message}`),
  );
});
if (globalThis.__pageKitPresets && globalThis.__pageKitPresets.demo) {
  window.addEventListener('load', () => {
    window.__pageKit.request('settings.getGeneralSettings', undefined, 'backend').then(
      () => window.__pageKit.log('info', 'Read the general settings'),
      (error) => window.__pageKit.log('warning', `Settings request failed: ${error.message}`),
    );
  });
}
