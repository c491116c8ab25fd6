window.fired = [];
setTimeout(() => window.fired.push('late'), 50);
setTimeout(() => window.fired.push('early'), 10);
window.startedAt = Date.now();
