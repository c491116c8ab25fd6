// The theme studio's stand-in page: it is asked before its window closes.
window.__pageKit.defaultAnswers({
  'general.shouldCloseWindow': { json: 'true' },
});
