window.loaded = 42;
window.seenBeforePage = window.order ? window.order.slice() : null;
