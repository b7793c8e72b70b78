// Fetched only by a browser that runs the page: a plain page never asks for it otherwise.
document.documentElement.dataset.ran = 'yes';
