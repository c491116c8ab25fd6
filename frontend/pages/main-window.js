// The launcher's stand-in page: the answers the system asks of the main
// window's page, Escape asking the native side to hide the launcher, the
// web-content reset asked for whenever the page hears it is hidden, and,
// in `make run`, one backend and one host request at load and a few native
// images once the launcher first shows, so that the demo shows traffic both
// ways and the image scheme at work, a heads-up display portal each time
// it shows, and an action panel portal on Tab.
window.__pageKit.defaultAnswers({
  'windowManagement.resolveLayoutBounds': { json: '{"bounds":"fullscreen"}' },
  'general.shouldCloseWindow': { json: 'true' },
  // The backend's one keyword snippet, "snippet-1" ("sig").
  'snippets.expandSnippet': {
    json: '{"cancelled":false,"resolvedText":"Best regards","hasArguments":false,"replaceEntireField":false}',
  },
});
// Told that its window is hidden after the user had it (it was focused),
// the page asks for the launcher's web-content reset (the native side
// decides whether one runs). A page primed hidden, as a fresh launcher's
// is, asks nothing, so one reset does not lead to the next.
const answerLauncherRequest = window.ipcRequest;
let launcherWasFocused = false;
window.ipcRequest = function launcherIpcRequest(method, data) {
  let input = data;
  try {
    if (typeof input === 'string') input = JSON.parse(input);
  } catch {
    input = null;
  }
  if (String(method) === 'general.updateWindowFocus' && input && input.focused === true) launcherWasFocused = true;
  // Under a forced sign-in domain the native side asks this page before it
  // opens another window; the stand-in is signed in as the policy wants.
  if (String(method) === 'general.refreshManagedSignInPolicy') {
    window.__pageKit.log('info', 'Asked for the managed sign-in policy');
    return Promise.resolve('{"isBlocked":false,"userEmail":"ada@example.com"}');
  }
  if (String(method) === 'general.updateWindowVisibility') {
    if (input && input.visible === false && launcherWasFocused) {
      launcherWasFocused = false;
      window.__pageKit.request('tolvane.scheduleWebContentProcessReset').catch((error) =>
        window.__pageKit.log('warning', `Scheduling the web content reset failed: ${error.message}`),
      );
    }
  }
  return answerLauncherRequest(method, data);
};
window.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  window.__pageKit.request('tolvane.hideMainWindow').catch((error) =>
    window.__pageKit.log('warning', `Hiding the main window failed: ${error.message}`),
  );
});

// Each image's MIME type and byte count, one after the other, so that the
// log shows them in this order.
async function logDemoImages() {
  const home = typeof window.homedir === 'string' ? window.homedir : '';
  const images = [
    ['Home folder icon', `ipc://image?path=${encodeURIComponent(home)}&width=32`],
    ['Sprite "magnifying-glass"', 'ipc://tolvane-sprite/magnifying-glass'],
    ['Thumbs-up glyph', `ipc://emoji-glyph?symbol=${encodeURIComponent('\u{1F44D}')}&width=48`],
  ];
  // A request without its "path" is refused; that is expected and not worth
  // a line of its own.
  try {
    await fetch('ipc://image');
    window.__pageKit.log('warning', 'An image request without a path was answered');
  } catch {
    // Refused, as it should be.
  }
  for (const [label, url] of images) {
    try {
      const response = await fetch(url);
      const bytes = await response.arrayBuffer();
      const type = response.headers.get('content-type') ?? 'no type';
      window.__pageKit.log('info', `${label}: ${type}, ${bytes.byteLength} bytes`);
    } catch (error) {
      window.__pageKit.log('warning', `${label} failed: ${error.message}`);
    }
  }
}

if (globalThis.__pageKitPresets && globalThis.__pageKitPresets.demo) {
  // The page loads while the backend may still be starting: ask again,
  // half a second apart, until it runs (at most ten times).
  const readGeneralSettings = (attemptsLeft) => {
    // No arguments: the JSON null, as every request without input carries.
    window.__pageKit.request('settings.getGeneralSettings', null, 'backend').then(
      () => window.__pageKit.log('info', 'Read the general settings'),
      (error) => {
        if (error.message === 'Backend is not running' && attemptsLeft > 1) {
          setTimeout(() => readGeneralSettings(attemptsLeft - 1), 500);
          return;
        }
        window.__pageKit.log('warning', `Settings request failed: ${error.message}`);
      },
    );
  };
  window.addEventListener('load', () => readGeneralSettings(10));
  // The appearance the native side tells the page, so that the demo shows
  // when it changes.
  const answerNative = window.ipcRequest;
  window.ipcRequest = (method, data) => {
    if (method === 'general.updateWindowAppearance') {
      let appearance = null;
      try {
        const input = typeof data === 'string' ? JSON.parse(data) : data;
        appearance = input && typeof input.appearance === 'string' ? input.appearance : null;
      } catch {
        // Not JSON: no appearance to show.
      }
      window.__pageKit.log('info', `Window appearance: ${appearance ?? 'unknown'}`);
    }
    return answerNative(method, data);
  };
  // The application state the observers tell the launcher, logged so that
  // the demo shows it: the frontmost application's name, the count of
  // running applications and the icon cache version.
  const answerObserved = window.ipcRequest;
  window.ipcRequest = (method, data) => {
    const observed = {
      'general.frontmostAppUpdate': (input) => `Frontmost application: ${input.name}`,
      'general.runningApplicationsUpdate': (input) => `Running applications: ${input.applications.length}`,
      'general.updateIconsCacheVersion': (input) => `Icons cache version: ${input.version}`,
    };
    if (Object.hasOwn(observed, method)) {
      try {
        const input = typeof data === 'string' ? JSON.parse(data) : data;
        if (input && typeof input === 'object') window.__pageKit.log('info', observed[method](input));
      } catch {
        // Not the record: nothing to show.
      }
    }
    return answerObserved(method, data);
  };
  // The page is hidden until its window first shows.
  let imagesFetched = false;
  const fetchImagesOnceVisible = () => {
    if (imagesFetched || document.visibilityState !== 'visible') return;
    imagesFetched = true;
    logDemoImages();
  };
  document.addEventListener('visibilitychange', fetchImagesOnceVisible);
  window.addEventListener('load', fetchImagesOnceVisible);

  // A heads-up display each time the native side says the launcher is
  // visible: sized once the host has defined its window functions, faded
  // out after 2 s and closed once it has gone.
  // Runs `show` once the host has defined the portal's window functions
  // (checked every 10 ms, at most 50 times), unless the portal closed first.
  const whenPortalReady = (portal, show) => {
    const check = (attemptsLeft) => {
      if (portal.closed) return;
      if (typeof portal.animateOut !== 'function') {
        if (attemptsLeft > 1) setTimeout(() => check(attemptsLeft - 1), 10);
        return;
      }
      show();
    };
    check(50);
  };
  const openDemoHud = () => {
    const hud = window.open('about:blank?feature=hud&id=demo-hud');
    if (!hud) return;
    hud.onAnimateOutComplete = () => hud.close();
    whenPortalReady(hud, () => {
      hud.resizeTo(300, 80);
      setTimeout(() => hud.animateOut(), 2000);
    });
  };
  // Tab opens an action panel under the search field (its rectangle in the
  // page, top left origin) and the next Tab animates it out; the page
  // closes it once it has gone.
  const searchField = { x: 12, y: 12, width: 726, height: 44 };
  let actionPanel = null;
  const toggleActionPanel = () => {
    if (actionPanel && !actionPanel.closed) {
      if (typeof actionPanel.animateOut === 'function') actionPanel.animateOut();
      return;
    }
    const query = new URLSearchParams({
      feature: 'action-panel',
      id: 'demo-actions',
      referenceX: String(searchField.x),
      referenceY: String(searchField.y),
      referenceWidth: String(searchField.width),
      referenceHeight: String(searchField.height),
      side: 'bottom',
      align: 'start',
    });
    const panel = window.open(`about:blank?${query.toString()}`);
    if (!panel) {
      window.__pageKit.log('warning', 'The action panel did not open');
      return;
    }
    actionPanel = panel;
    panel.onAnimateOutComplete = () => {
      panel.close();
      window.__pageKit.log('info', 'Action panel closed');
    };
    whenPortalReady(panel, () => {
      panel.resizeTo(300, 200);
      window.__pageKit.log('info', 'Action panel opened under the search field');
    });
  };
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') toggleActionPanel();
  });

  const answerRequest = window.ipcRequest;
  window.ipcRequest = (method, data) => {
    if (method === 'general.updateWindowVisibility') {
      let input = data;
      try {
        if (typeof data === 'string') input = JSON.parse(data);
      } catch {
        input = null;
      }
      if (input && input.visible === true) openDemoHud();
    }
    return answerRequest(method, data);
  };
}
