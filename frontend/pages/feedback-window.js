// A stand-in page: the common answers only.
window.__pageKit.defaultAnswers({
  'general.shouldCloseWindow': { json: 'true' },
});
