#pragma once
// Connects the page parser's scraping call point to the scraping engine: the active rule set
// runs on the page's body as downloaded and the result goes to the scraping report the page
// names.
namespace kes {

// Installs the handler behind ScrapData; called once at start-up.
void InstallScrapingHandler();

}  // namespace kes
