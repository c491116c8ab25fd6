// The notes window's stand-in page: it is asked before its window closes;
// in `make run` it logs at load, so the journal shows its traffic.
window.__pageKit.defaultAnswers({
  'general.shouldCloseWindow': { json: 'true' },
});
if (globalThis.__pageKitPresets && globalThis.__pageKitPresets.demo) {
  window.addEventListener('load', () => window.__pageKit.log('info', 'Notes page loaded'));
}
// In `make run` it logs each notification click it is told of (the
// notification's id stays out of the log).
if (globalThis.__pageKitPresets && globalThis.__pageKitPresets.demo) {
  const answerNative = window.ipcRequest;
  window.ipcRequest = (method, data) => {
    if (method === 'systemNotifications.notificationClicked') window.__pageKit.log('info', 'Notification clicked');
    return answerNative(method, data);
  };
}
