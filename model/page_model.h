#pragma once
// TPageModel: the shared state of the crawl data model, the base of the project's data owner
// (TProjectData), created in one explicit order by the program at start-up (and by tests for
// themselves) instead of by static initialisers.
//
// Creation order: CounterMutex, the settings view, ProjectSelfLinks, CanonicalStats,
// PlainStats, ProjectAnchors, the five vocabularies, the eight duplicate storages, the
// meta-data pusher (its thread starts here), the nodes-writer finished event, the in-memory
// link list and graph-link rows, the indexability texts. Destruction runs in
// reverse: the pusher's thread is stopped before the storages it files into go.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "model/hashed_storage.h"
#include "model/model_settings.h"
#include "model/stats.h"
#include "model/vocabulary.h"

namespace kes {

class TSelfLinks;
class TAnchors;
class TMetaDataPusher;
class TLightweightEvent;
class TNodeLinkRows;
class TNodesWriter;
class TSharedLinkList;

class TPageModel {
public:
    struct Options {
        // Makes each vocabulary by its table prefix; when null, "status", "content" and
        // "server" are stored vocabularies (tables <prefix><ID>) and the others memory ones.
        TVocabularyFactory vocabularyFactory = nullptr;
        bool startMetaDataPusher = true;
    };
    TPageModel();
    explicit TPageModel(const Options& options);
    ~TPageModel();
    TPageModel(const TPageModel&) = delete;
    TPageModel& operator=(const TPageModel&) = delete;

    // Re-entrant: callers hold it around a batch of counter updates that take it again.
    std::recursive_mutex CounterMutex;
    TModelSettings Settings;

    std::unique_ptr<TSelfLinks> ProjectSelfLinks;
    std::unique_ptr<TStats> CanonicalStats;
    std::unique_ptr<TStats> PlainStats;
    std::unique_ptr<TAnchors> ProjectAnchors;

    std::unique_ptr<IModelVocabulary> StatusVocabulary;
    std::unique_ptr<IModelVocabulary> ContentTypeVocabulary;
    std::unique_ptr<IModelVocabulary> ServerVocabulary;
    std::unique_ptr<IModelVocabulary> SimpleContentTypeVocabulary;
    std::unique_ptr<IModelVocabulary> RobotsTextVocabulary;

    std::unique_ptr<THashedStorage> ContentHashStorage, ContentHashStorageRC;
    std::unique_ptr<THashedStorage> TitleStorage, TitleStorageRC;
    std::unique_ptr<THashedStorage> DescriptionStorage, DescriptionStorageRC;
    std::unique_ptr<THashedStorage> H1Storage, H1StorageRC;

    std::unique_ptr<TMetaDataPusher> MetaDataPusher;

    // Set when the link-graph writer's thread ends.
    std::unique_ptr<TLightweightEvent> NodesWriterFinishedEvent;
    // The links and graph-link rows of an in-memory project, in place of its tables.
    std::unique_ptr<TSharedLinkList> InMemoryLinkList;
    std::unique_ptr<TNodeLinkRows> InMemoryNodeLinkRows;
    // The running link-graph writer of a site crawl (owned by the crawl), null when none.
    std::atomic<TNodesWriter*> CurrentNodesWriter{nullptr};

    std::array<std::string, 4> IndexabilityTexts{"Yes", "No (x-robots)", "No (robots)",
                                                 "No (robots, x-robots)"};

    // Values of the current project, written on the UI thread while no crawl or load runs.
    std::string ProjectRootURL;
    std::string PagesTableName;
    std::atomic<bool> LinksSetMode{false};
    std::atomic<int> CurrentProjectMode{0};
    std::string PRStatusHanging, PRStatusNoLinks, StatusTimeOut;
    // Set by the UI thread to stop table loaders before their next row.
    std::atomic<bool> ProjectLoadCancelled{false};

    // CurrentStats: the canonical-aware set while CheckRelCanonical is on.
    TStats& CurrentStats() { return Settings.CheckRelCanonical ? *CanonicalStats : *PlainStats; }
    // Empties the eight duplicate storages, each inside its own monitor.
    void ClearStorages();
    // Sets what URL compression and the internal test read.
    void SetCurrentProjectDomain(const std::string& siteKey, bool subdomainsInternal);

private:
    void Create(const Options& options);
};

}  // namespace kes
